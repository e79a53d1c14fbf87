#include "files/Shred.h"

#include "filesystem/NamedFile.h"
#include "files/ShredByFamily.h"

namespace halvorix {
namespace {

// SHRED and DELONREBOOT as one family carries them out.
struct ShredWay {
    void (*shred)(const std::string& path, std::int32_t count, const FileSystem& files);
    bool (*deleteOnReboot)(const std::string& path, const FileSystem& files);
};

constexpr ShredWay kShredByHandle{
    [](const std::string& path, std::int32_t count, const FileSystem& files) {
        if (const NtFileApi* calls = files.HandleCalls()) ShredByHandle(*calls, path, count);
    },
    // The system's pending renames (a name past MAX_PATH in its wide form).
    [](const std::string& path, const FileSystem& files) { return NamedFile(path, files).DeleteAtRestart(); }};

constexpr ShredWay kShredByPath{
    &ShredByPath, [](const std::string& path, const FileSystem&) { return DeleteOnRebootByWinInit(path); }};

// The way the files of this system are reached by.
const ShredWay& WayFor(const FileSystem& files) { return files.nt() ? kShredByHandle : kShredByPath; }

}  // namespace

void ShredFile(const std::string& path, std::int32_t count, const FileSystem& files) {
    WayFor(files).shred(path, count, files);
}

bool DeleteOnReboot(const std::string& path, const FileSystem& files) {
    return WayFor(files).deleteOnReboot(path, files);
}

}  // namespace halvorix
