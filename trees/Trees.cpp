#include "drives/DirSize.h"

#include "drives/TreeWalk9x.h"
#include "drives/TreeWalkNt.h"

namespace halvorix {

std::int64_t DirectoryTreeBytes(const std::string& path, const FileSystem& files) {
    return files.nt() ? TreeBytesByHandle(files, path) : TreeBytesByPath(path);
}

}  // namespace halvorix
