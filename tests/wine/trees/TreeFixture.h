#pragma once
// Trees of files and folders for the DIRSIZE and DELTREE tests: built from a
// table, read back as a sorted list of what is left.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {

struct TreeEntry {
    const char* path;     // below the tree's root; a final backslash makes a folder
    std::uint32_t bytes;  // files only
    DWORD attributes;     // set once everything exists; 0 leaves the entry as made
};

inline constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
inline constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
inline constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;

// 190 bytes in files of every attribute, in hidden and read-only folders.
inline constexpr TreeEntry kMixedTree[] = {
    {"plain.bin", 100, 0},
    {"hidden.bin", 7, kHidden},
    {"system.bin", 11, kSystem},
    {"readonly.bin", 13, kReadOnly},
    {"all.bin", 17, kReadOnly | kHidden | kSystem},
    {"zero.bin", 0, 0},
    {"empty\\", 0, 0},
    {"hiddendir\\", 0, kHidden},
    {"hiddendir\\inner.bin", 19, kHidden},
    {"rodir\\", 0, kReadOnly | kSystem},
    {"rodir\\deep\\", 0, kReadOnly},
    {"rodir\\deep\\f.bin", 23, kReadOnly},
};

// Makes the entries below root (which must exist) in table order, then sets
// the attributes: files first, folders afterwards, deepest first, so that no
// read-only folder is in the way. Throws when a step fails or an attribute
// does not hold (Wine keeps no read-only attribute on folders: that one is
// not checked).
void BuildTree(const std::string& root, std::span<const TreeEntry> entries);

// The sum of the sizes of the table's files.
std::uint64_t TreeBytes(std::span<const TreeEntry> entries);

// Everything below root, relative, folders with a final backslash, sorted.
// Directory links are listed but not entered.
std::vector<std::string> ListTree(const std::string& root);

// The file's contents after a tree operation, or "(missing)".
std::string ContentsOrMissing(const std::string& path);

// Holds a file open with share mode 0 for the life of the object.
UniqueHandle HoldExclusively(const std::string& path);

// A run of size bytes that differs per file name, to tell files apart.
std::string FileBytes(const std::string& name, std::uint32_t size);

}  // namespace halvorix::test
