#include "tests/wine/hostile/HostileSandbox.h"

#include <cstdlib>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/hostile/HostileSafety.h"

namespace halvorix::hostile {
namespace {

using halvorix::test::PathExists;
using halvorix::test::RemoveTree;

constexpr std::size_t kMostTempFiles = 64;

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void WriteSmallFile(const std::string& path, std::size_t size, DWORD attributes) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // a name the previous call left as a folder: next refresh
    const std::string bytes = FixtureBytes(size);
    DWORD written = 0;
    if (size > 0) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    file.reset();
    if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
}

}  // namespace

std::string FixtureBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH * 2] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!find) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find.get(), &entry));
    return names;
}

// The folder must lie below the sandbox drive's root, never be that root.
std::string CheckedSandbox(const std::string& requested) {
    const char* root = std::getenv("HALVORIX_SANDBOX");
    const std::string sandboxRoot = root != nullptr && *root != '\0' ? root : "S:\\";
    std::string full = FullPath(requested);
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
    if (full.size() <= sandboxRoot.size() || lstrcmpiA(full.substr(0, sandboxRoot.size()).c_str(), sandboxRoot.c_str()) != 0) {
        return {};
    }
    return full;
}

void Sandbox::Refresh() {
    if (!PathExists(folder_)) CreateDirectoryA(folder_.c_str(), nullptr);
    if (CurrentDirectory() != folder_) SetCurrentDirectoryA(folder_.c_str());
    for (const char* dir : {"tmp", "empty", "tree1", "tree1\\sub", "tree2", "tree2\\d1", "tree2\\d1\\d2",
                            "tree2\\d1\\d2\\d3", "made"}) {
        const std::string path = folder_ + "\\" + dir;
        if (!PathExists(path)) CreateDirectoryA(path.c_str(), nullptr);
    }
    struct FileFixture {
        const char* name;
        std::size_t size;
        DWORD attributes;
    };
    static constexpr FileFixture kFiles[] = {
        {kKeepFile, 1024, FILE_ATTRIBUTE_NORMAL},
        {"f1.bin", 9, FILE_ATTRIBUTE_NORMAL},
        {"f2.bin", 70000, FILE_ATTRIBUTE_NORMAL},
        {"f3.txt", 0, FILE_ATTRIBUTE_NORMAL},
        {"ro.bin", 100, FILE_ATTRIBUTE_READONLY},
        {"hidden.bin", 300, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"tree1\\a.txt", 10, FILE_ATTRIBUTE_NORMAL},
        {"tree1\\sub\\b.bin", 5000, FILE_ATTRIBUTE_READONLY},
        {"tree2\\d1\\d2\\d3\\deep.txt", 3, FILE_ATTRIBUTE_HIDDEN},
        {kLargeFile, kLargeFileBytes, FILE_ATTRIBUTE_NORMAL},
    };
    for (const FileFixture& f : kFiles) {
        const std::string path = folder_ + "\\" + f.name;
        if (!PathExists(path)) WriteSmallFile(path, f.size, f.attributes);
    }
    RefreshMedium();
}

void Sandbox::RefreshMedium() {
    if (medium_.empty()) return;
    for (const char* dir : {"", "tree"}) {
        const std::string path = medium_ + dir;
        if (!PathExists(path)) CreateDirectoryA(path.c_str(), nullptr);
    }
    if (!PathExists(medium_ + "small.bin")) WriteSmallFile(medium_ + "small.bin", 100, FILE_ATTRIBUTE_NORMAL);
    if (!PathExists(medium_ + "tree\\a.txt")) WriteSmallFile(medium_ + "tree\\a.txt", 10, FILE_ATTRIBUTE_NORMAL);
    if (!PathExists(medium_ + kSparseFixture)) {
        UniqueHandle file(CreateFileA((medium_ + kSparseFixture).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = kSparseBytes;
        if (file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) SetEndOfFile(file.get());
    }
}

void Sandbox::Cleanup() {
    static constexpr const char* kKept[] = {"tmp", "empty", "tree1", "tree2", "made", kKeepFile, "f1.bin",
                                            "f2.bin", "f3.txt", "ro.bin", "hidden.bin"};
    for (const std::string& name : Listing(folder_)) {
        bool kept = false;
        for (const char* k : kKept) kept = kept || lstrcmpiA(name.c_str(), k) == 0;
        if (!kept) RemoveTree(folder_ + "\\" + name);
    }
    if (!medium_.empty()) {
        for (const std::string& name : Listing(medium_.substr(0, medium_.size() - 1))) {
            bool kept = false;
            for (const char* k : {"tree", "small.bin", kSparseFixture}) kept = kept || lstrcmpiA(name.c_str(), k) == 0;
            if (!kept) RemoveTree(medium_ + name);
        }
    }
    Refresh();
}

void Sandbox::TrimTemp() {
    const std::vector<std::string> names = Listing(temp_);
    if (names.size() <= kMostTempFiles) return;
    for (const std::string& name : names) RemoveTree(temp_ + "\\" + name);
}

}  // namespace halvorix::hostile
