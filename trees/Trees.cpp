#include "trees/Trees.h"

#include "trees/Walk9x.h"
#include "trees/WalkNt.h"

namespace halvorix {

std::int64_t DirectoryTreeBytes(const std::string& path, const FileSystem& files) {
    return files.nt() ? TreeBytesByHandle(files, path) : TreeBytesByPath(path);
}

}  // namespace halvorix
