#include "filesystem/NamedFile.h"

#include "filesystem/WidePath.h"

namespace halvorix {

NamedFile::NamedFile(const std::string& path, const FileSystem& files)
    : path_(path), wide_(WidePathPastAnsiLimit(path, files)) {}

UniqueHandle NamedFile::Create(DWORD access, DWORD share, DWORD disposition) const {
    return UniqueHandle(
        wide_ ? ::CreateFileW(wide_->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)
              : ::CreateFileA(path_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD NamedFile::Attributes() const {
    return wide_ ? ::GetFileAttributesW(wide_->c_str()) : ::GetFileAttributesA(path_.c_str());
}

bool NamedFile::Delete() const {
    return (wide_ ? ::DeleteFileW(wide_->c_str()) : ::DeleteFileA(path_.c_str())) != FALSE;
}

bool NamedFile::DeleteAtRestart() const {
    if (wide_) return ::MoveFileExW(wide_->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    return ::MoveFileExA(path_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool NamedFile::MoveTo(const NamedFile& target) const {
    return ::MoveFileA(path_.c_str(), target.path_.c_str()) != FALSE;
}

}  // namespace halvorix
