#pragma once
// A library instance of a test's own: a copy of a DLL of the test program's
// folder, loaded under another name, so that nothing another test did to the
// shared instance (its Init, replaced imports) reaches it, and nothing done
// to the copy reaches the others.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostCall.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {

class LibraryCopy {
public:
    enum class Start { kInitialised, kBeforeInit };

    // Edits the bytes of the copy before it is written and loaded.
    using ImageEdit = std::function<void(std::string& image)>;

    // Copies dllName (e.g. "Halvorix.dll") to copyName in a scratch folder of
    // its own, loads it and, unless asked not to, calls its Init.
    LibraryCopy(const std::string& dllName, const std::string& copyName, Start start = Start::kInitialised,
                const ImageEdit& edit = nullptr);
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    host::Extension& extension() { return *extension_; }
    std::string Call(const std::vector<std::string>& texts) { return extension_->Call(texts); }

    // Points the copy's import of kernel32!function at standIn; returns the
    // function it led to before.
    template <typename Function>
    Function PatchKernel32(const char* function, Function standIn) {
        return reinterpret_cast<Function>(
            PatchImport(ModuleOf(reinterpret_cast<const void*>(extension_->funcProc())), "kernel32.dll", function,
                        reinterpret_cast<void*>(standIn)));
    }

private:
    ScratchFolder folder_;  // outlives the loaded copy
    std::unique_ptr<host::Extension> extension_;
};

}  // namespace halvorix::test
