#pragma once
// What SHRED does alike on both families: the overwriting passes and the
// names a file passes through on its way out.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/AsciiText.h"

namespace halvorix {

// One stream of the file to overwrite (its main data, or a named stream on
// NTFS), opened for writing alone, and what its handle showed.
struct PassStream {
    HANDLE handle;
    std::uint64_t size;  // its whole 64-bit length
    // FILE_ATTRIBUTE_COMPRESSED: stored uncompressed before the first pass,
    // so that the passes land on the clusters that hold the data (NTFS
    // writes compressed data to new ones). FILE_ATTRIBUTE_SPARSE_FILE: only
    // the ranges that hold data are written; a hole holds none, and filling
    // it would take room the disk may not have.
    ULONG attributes;
};

// Every pass over every stream, in the order given, each stream from its
// start and flushed to the disk before the next. False when a write or a
// flush fails (a full disk, a medium gone): the passes end there and the
// file is to be kept where it is, as a file gone would read as a file
// overwritten.
bool OverwriteAll(const std::vector<PassStream>& streams, std::int32_t count);

// The characters of the names the file passes through on its way out:
// digits and letters of one case (names compare without case), and no dot
// or blank, which Windows drops at a name's end.
inline constexpr char kWipeNameCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

enum class WipeRename { kRenamed, kNameTaken, kStopped };

// Renames a file within its folder, through rename(newLastName), to names
// of its own name's length made of one repeated character, then to ever
// shorter ones, so that the folder's records no longer hold its name. A
// name that is taken is passed over (a length whose every name is taken is
// skipped); any other answer but kRenamed ends the renaming; rename itself
// keeps track of the name the file has.
template <typename Rename>
void WipeNames(const std::string& lastName, Rename&& rename) {
    std::string current = lastName;
    for (std::size_t length = lastName.size(); length >= 1; --length) {
        for (const char c : std::string_view(kWipeNameCharacters)) {
            std::string candidate(length, c);
            if (EqualsAsciiNoCase(current, candidate)) continue;  // the name it has
            const WipeRename result = rename(candidate);
            if (result == WipeRename::kStopped) return;
            if (result == WipeRename::kRenamed) {
                current = std::move(candidate);
                break;
            }
        }
    }
}

}  // namespace halvorix
