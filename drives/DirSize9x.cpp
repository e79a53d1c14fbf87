#include "drives/TreeWalk9x.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "filesystem/FileAttributes.h"
#include "drives/PathOps.h"
#include "filesystem/Listing9x.h"

namespace halvorix {
namespace {

constexpr std::int64_t kNoCount = -1;

// The walk keeps its own stack of folders still to list, so a tree costs no
// stack of the host's thread however deep it goes. Every folder ends in a
// backslash. A directory link adds nothing and is not walked into. Nothing
// when a listing breaks off: there is no count then.
std::optional<std::uint64_t> SumAnsiTreeBytes(std::string top) {
    std::uint64_t total = 0;
    std::vector<std::string> folders;
    folders.push_back(std::move(top));
    std::vector<AnsiListedEntry> entries;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        entries.clear();
        if (ListAnsiFolder(folder, entries) == ListingEnd::kBroken) return std::nullopt;
        const std::size_t firstChild = folders.size();
        for (const AnsiListedEntry& entry : entries) {
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                total += entry.size;
            } else if (!IsDirectoryLink(entry.attributes)) {
                folders.push_back(folder + entry.name + '\\');
            }
        }
        // The subfolders in the order they were listed.
        std::reverse(folders.begin() + static_cast<std::ptrdiff_t>(firstChild), folders.end());
    }
    return total;
}

}  // namespace

std::int64_t TreeBytesByPath(const std::string& path) {
    // "\" is the current drive's root: without its one backslash it would
    // be the empty path, which names nothing.
    const std::string stripped = WithoutTrailingBackslash(path);
    if (!IsExistingDirectory(stripped.empty() ? path : stripped)) return kNoCount;
    const std::optional<std::uint64_t> total = SumAnsiTreeBytes(WithTrailingBackslash(path));
    return total ? static_cast<std::int64_t>(*total) : kNoCount;
}

}  // namespace halvorix
