#pragma once
// Test helpers that look into a loaded module's import table: whether it
// imports a function, and replacing one imported function with a stand-in so
// that a library instance sees figures of the test's choosing; and, in a
// DLL file's bytes before it is loaded, renaming the libraries it imports.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvorix::test {

// The import address table slot of dll!function in module, or null.
inline void** FindImportSlot(HMODULE module, const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return nullptr;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

// Any import descriptor naming dll at all.
inline bool ImportsFrom(HMODULE module, const char* dll) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) == 0) return true;
    }
    return false;
}

// Points the module's import of dll!function at replacement for the rest of
// the process; returns what the slot held.
inline void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    void** slot = FindImportSlot(module, dll, function);
    if (slot == nullptr) throw std::runtime_error(std::string("no import of ") + function);
    DWORD previousProtection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previousProtection)) {
        throw std::runtime_error("cannot unprotect the import table");
    }
    void* previous = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof *slot, previousProtection, &previousProtection);
    return previous;
}

// What a stand-in of GetProcAddress hands out for a function it stands in
// for: standIn, with the real function kept in keep for it to call.
template <typename Proc>
FARPROC StandInForExport(FARPROC real, Proc& keep, Proc standIn) {
    keep = reinterpret_cast<Proc>(reinterpret_cast<void*>(real));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(standIn));
}

// The module a library instance's entry point lives in.
inline HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return module;
}

// In the bytes of a 32-bit DLL file, replaces the name of each library it
// imports from with rename(name), which must be as long (the names are
// patched in place); returns the names found, as written in the file.
inline std::vector<std::string> RenameImportedLibraries(std::string& image,
                                                        const std::function<std::string(const std::string&)>& rename) {
    auto at = [&](std::size_t offset, std::size_t size) {
        if (offset > image.size() || size > image.size() - offset) throw std::runtime_error("truncated image");
        return image.data() + offset;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32)));
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        at(dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader,
           nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER)));
    auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) {
                return s.PointerToRawData + (rva - s.VirtualAddress);
            }
        }
        throw std::runtime_error("an import address lies in no section");
    };
    const DWORD directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    std::vector<std::string> found;
    if (directory == 0) return found;
    for (std::size_t entry = offsetOf(directory);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(entry, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (import->Name == 0) break;
        char* name = at(offsetOf(import->Name), 1);
        const std::string old(name, strnlen(name, image.size() - (name - image.data())));
        const std::string replacement = rename(old);
        if (replacement.size() != old.size()) throw std::runtime_error("a new name for " + old + " must be as long");
        std::memcpy(name, replacement.data(), replacement.size());
        found.push_back(old);
    }
    return found;
}

}  // namespace halvorix::test
