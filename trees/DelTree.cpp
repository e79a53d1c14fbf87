#include "drives/DelTree.h"

#include "drives/TreeWalk9x.h"
#include "drives/TreeWalkNt.h"

namespace halvorix {

bool DelTree(const std::string& path, const FileSystem& files) {
    if (path.empty()) return false;
    return files.nt() ? DeleteTreeByHandle(files, path) : DeleteTreeByPath(path, files);
}

}  // namespace halvorix
