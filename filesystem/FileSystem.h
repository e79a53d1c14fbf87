#pragma once
// How files are reached on this system, in one value that the file
// operations take instead of asking which Windows runs them: on the NT
// family the wide calls, and the native calls that walk a tree by handle;
// on the 9x family the ANSI calls on paths (it has no links, and its wide
// calls are stubs). Made once with the platform record where the library
// starts; the native calls are bound from ntdll on the first operation that
// needs them, not at load, so that they are what this library's
// GetProcAddress gives at that time (a hook of it included).
#include <optional>

#include "filesystem/NtFileApi.h"

namespace halvorix {

enum class FileFamily { kNt, kWindows9x };

class FileSystem {
public:
    explicit FileSystem(FileFamily family) : family_(family) {}

    bool nt() const noexcept { return family_ == FileFamily::kNt; }

    // The native calls, bound on the first request and kept; null on the
    // 9x family, or where ntdll lacks one of them.
    const NtFileApi* HandleCalls() const;

private:
    FileFamily family_;
    mutable std::optional<NtFileApi> calls_;
};

}  // namespace halvorix
