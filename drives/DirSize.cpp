#include "drives/DirSize.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/FileAttributes.h"
#include "base/FindRecord.h"
#include "base/WidePath.h"
#include "base/WinResource.h"
#include "drives/PathOps.h"
#include "drives/TreeCalls.h"

namespace halvorix {
namespace {

constexpr std::int64_t kNoCount = -1;

// Every kind of entry: read-only, hidden, system, directory and archive
// entries alike.
std::string ListingPattern(const std::string& folder) { return folder + "*.*"; }
std::wstring ListingPattern(const std::wstring& folder) { return folder + L'*'; }

// The walk keeps its own stack of folders still to list, so a tree costs no
// stack of the host's thread however deep it goes, and one listing is open
// at a time. Every folder ends in a backslash. A directory link adds
// nothing and is not walked into: a link back into the tree would be walked
// again and again, and a link elsewhere holds bytes that are not the tree's.
// Nothing when a listing breaks off: there is no count then.
template <typename Calls>
std::optional<std::uint64_t> SumTreeBytes(typename Calls::String top) {
    using String = typename Calls::String;
    std::uint64_t total = 0;
    std::vector<String> folders;
    folders.push_back(std::move(top));
    while (!folders.empty()) {
        const String folder = std::move(folders.back());
        folders.pop_back();
        const std::size_t firstChild = folders.size();
        typename Calls::FindData entry;
        const UniqueFind find(Calls::FindFirst(ListingPattern(folder), entry));
        // Denied, too long for the ANSI functions, gone: this folder adds 0.
        if (!find) continue;
        for (;;) {
            if (!IsDotEntry(entry.cFileName)) {
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    total += FindRecordSize(entry);
                } else if (!IsDirectoryLink(entry.dwFileAttributes)) {
                    // A folder whose name cannot be joined into a path, nor
                    // its short name, cannot be listed: it adds 0.
                    if (const typename Calls::Char* name = Calls::ReachableName(entry)) {
                        folders.push_back(folder + name + typename Calls::Char('\\'));
                    }
                }
            }
            if (!Calls::FindNext(find.get(), entry)) {
                if (::GetLastError() == ERROR_NO_MORE_FILES) break;
                return std::nullopt;
            }
        }
        // The subfolders in the order they were listed.
        std::reverse(folders.begin() + static_cast<std::ptrdiff_t>(firstChild), folders.end());
    }
    return total;
}

std::int64_t CountOrNone(const std::optional<std::uint64_t>& total) {
    return total ? static_cast<std::int64_t>(*total) : kNoCount;
}

std::int64_t AnsiTreeBytes(const std::string& path) {
    // "\" is the current drive's root: without its one backslash it would
    // be the empty path, which names nothing.
    const std::string stripped = WithoutTrailingBackslash(path);
    if (!IsExistingDirectory(stripped.empty() ? path : stripped)) return kNoCount;
    return CountOrNone(SumTreeBytes<AnsiTreeCalls>(WithTrailingBackslash(path)));
}

// The same tests on the wide forms of the same texts.
std::int64_t WideTreeBytes(const std::string& path) {
    const std::string stripped = WithoutTrailingBackslash(path);
    const std::optional<std::wstring> named = ExtendedWidePath(stripped.empty() ? path : stripped);
    if (!named || !HasAttributes(WideTreeCalls::Attributes(*named), FILE_ATTRIBUTE_DIRECTORY)) return kNoCount;
    std::optional<std::wstring> top = ExtendedWidePath(WithTrailingBackslash(path));
    if (!top) return kNoCount;
    if (top->back() != L'\\') top->push_back(L'\\');
    return CountOrNone(SumTreeBytes<WideTreeCalls>(std::move(*top)));
}

}  // namespace

std::int64_t DirectoryTreeBytes(const std::string& path, bool ntFamily) {
    return ntFamily ? WideTreeBytes(path) : AnsiTreeBytes(path);
}

}  // namespace halvorix
