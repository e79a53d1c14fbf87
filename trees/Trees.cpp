#include "trees/Trees.h"

#include "trees/Walk9x.h"
#include "trees/WalkNt.h"

namespace halvorix {
namespace {

// A walk of the trees: what it answers for each keyword.
struct TreeWalk {
    std::int64_t (*bytes)(const std::string& path, const FileSystem& files);
    bool (*remove)(const std::string& path, const FileSystem& files);
};

constexpr TreeWalk kWalkByHandle{&TreeBytesByHandle, &DeleteTreeByHandle};
constexpr TreeWalk kWalkByPath{[](const std::string& path, const FileSystem&) { return TreeBytesByPath(path); },
                               &DeleteTreeByPath};

// The walk the files of this system are reached by.
const TreeWalk& WalkFor(const FileSystem& files) { return files.nt() ? kWalkByHandle : kWalkByPath; }

}  // namespace

std::int64_t DirectoryTreeBytes(const std::string& path, const FileSystem& files) {
    return WalkFor(files).bytes(path, files);
}

bool DelTree(const std::string& path, const FileSystem& files) {
    if (path.empty()) return false;
    return WalkFor(files).remove(path, files);
}

}  // namespace halvorix
