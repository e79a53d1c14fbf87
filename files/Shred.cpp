#include "files/Shred.h"

#include "filesystem/NamedFile.h"
#include "files/ShredRoutes.h"

namespace halvorix {

void ShredFile(const std::string& path, std::int32_t count, const FileSystem& files) {
    if (!files.nt()) {
        ShredByPath(path, count, files);
    } else if (const NtFileApi* calls = files.HandleCalls()) {
        ShredByHandle(*calls, path, count);
    }
}

bool DeleteOnReboot(const std::string& path, const FileSystem& files) {
    // The NT family: the system's pending renames (a name past MAX_PATH in its wide form).
    if (files.nt()) return NamedFile(path, files).DeleteAtRestart();
    return DeleteOnRebootByWinInit(path);
}

}  // namespace halvorix
