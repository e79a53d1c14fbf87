#include "trees/DelTree.h"

#include "trees/Walk9x.h"
#include "trees/WalkNt.h"

namespace halvorix {

bool DelTree(const std::string& path, const FileSystem& files) {
    if (path.empty()) return false;
    return files.nt() ? DeleteTreeByHandle(files, path) : DeleteTreeByPath(path, files);
}

}  // namespace halvorix
