#include "tests/wine/trees/TreeFixture.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

// A walk of these tests' trees answers within a second or two even on a busy
// machine; one that goes round for ever (into a directory link, say) fails
// the program, naming the call, long before the test's own timeout.
constexpr DWORD kTreeCallLimitMs = 20000;
[[maybe_unused]] const bool g_treeCallsLimited = (SetCallTimeLimit(kTreeCallLimitMs), true);

bool IsFolder(const TreeEntry& entry) {
    const std::string path = entry.path;
    return !path.empty() && path.back() == '\\';
}

std::string WithoutFinalBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

void SetAndCheck(const std::string& path, DWORD attributes, bool folder) {
    // An unprivileged Wine loses hidden and system when read-only comes in the
    // same call: set the others first.
    const DWORD others = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (others != 0 && !SetFileAttributesA(path.c_str(), others)) {
        throw std::runtime_error("cannot set attributes of " + path);
    }
    if (!SetFileAttributesA(path.c_str(), attributes)) throw std::runtime_error("cannot set attributes of " + path);
    DWORD expected = attributes;
    if (folder) expected &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((GetFileAttributesA(path.c_str()) & expected) != expected) {
        throw std::runtime_error("attributes do not hold on " + path);
    }
}

void ListInto(const std::string& root, const std::string& relative, std::vector<std::string>& found) {
    WIN32_FIND_DATAA entry;
    UniqueFind find(FindFirstFileA((root + "\\" + relative + "*").c_str(), &entry));
    if (!find) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        found.push_back(relative + name + (folder ? "\\" : ""));
        if (folder && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            ListInto(root, relative + name + "\\", found);
        }
    } while (FindNextFileA(find.get(), &entry));
}

}  // namespace

std::string FileBytes(const std::string& name, std::uint32_t size) {
    std::string bytes(size, '\0');
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = name[i % name.size()];
    return bytes;
}

void BuildTree(const std::string& root, std::span<const TreeEntry> entries) {
    for (const TreeEntry& entry : entries) {
        const std::string path = root + "\\" + WithoutFinalBackslash(entry.path);
        if (IsFolder(entry)) {
            MakeDirectory(path);
        } else {
            WriteFileBytes(path, FileBytes(entry.path, entry.bytes));
        }
    }
    for (const TreeEntry& entry : entries) {
        if (!IsFolder(entry) && entry.attributes != 0) SetAndCheck(root + "\\" + entry.path, entry.attributes, false);
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (IsFolder(*entry) && entry->attributes != 0) {
            SetAndCheck(root + "\\" + WithoutFinalBackslash(entry->path), entry->attributes, true);
        }
    }
}

std::uint64_t TreeBytes(std::span<const TreeEntry> entries) {
    std::uint64_t total = 0;
    for (const TreeEntry& entry : entries) {
        if (!IsFolder(entry)) total += entry.bytes;
    }
    return total;
}

std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> found;
    ListInto(root, "", found);
    std::sort(found.begin(), found.end());
    return found;
}

std::string ContentsOrMissing(const std::string& path) {
    if (!PathExists(path)) return "(missing)";
    return ReadFileBytes(path);
}

UniqueHandle HoldExclusively(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot hold " + path);
    return file;
}

}  // namespace halvorix::test
