#include "files/Names.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "base/AnswerLimit.h"
#include "base/AsciiText.h"
#include "filesystem/FileAttributes.h"
#include "filesystem/PathOps.h"
#include "base/OptionalExport.h"
#include "base/WinResource.h"

namespace halvorix {
namespace {

constexpr DWORD kNameBufferSize = MAX_PATH;
constexpr int kWideNameUnits = MAX_PATH;
constexpr UINT kTypeNameFlags = SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES;
static_assert(kTypeNameFlags == 0x410);
static_assert(sizeof(SHFILEINFOA) == 352);
constexpr unsigned char kLastBlankCode = ' ';  // this code and every one below it count as blank
// GetTempFileNameA refuses folders longer than this: the name it makes, up
// to 14 characters, must fit behind the folder within MAX_PATH.
constexpr std::size_t kLongestTempFolder = MAX_PATH - 14;

// Text up to the first NUL, never past the buffer's end.
std::string TextOf(const char* buffer, std::size_t capacity) {
    return std::string(buffer, ::strnlen(buffer, capacity));
}

bool IsBlankCode(char c) { return static_cast<unsigned char>(c) <= kLastBlankCode; }

bool IsBlank(std::string_view text) {
    for (const char c : text) {
        if (!IsBlankCode(c)) return false;
    }
    return true;
}

// The shell namespace route: the file-system path of a parsed display name,
// or the name unchanged.
std::string ShellLongName(const std::string& name) {
    if (name.empty()) return name;
    IShellFolder* desktopPointer = nullptr;
    if (FAILED(::SHGetDesktopFolder(&desktopPointer))) return name;
    const UniqueCom<IShellFolder> desktop(desktopPointer);
    if (!desktop) return name;

    // A name that does not fit the buffer (260 units with its NUL) fails the
    // conversion with ERROR_INSUFFICIENT_BUFFER and comes back unchanged.
    wchar_t wideName[kWideNameUnits];
    if (::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name.c_str(), -1, wideName, kWideNameUnits) == 0) return name;

    ULONG parsed = 0;
    LPITEMIDLIST itemsPointer = nullptr;
    const HRESULT result = desktop.get()->ParseDisplayName(nullptr, nullptr, wideName, &parsed, &itemsPointer, nullptr);
    const UniqueItemIdList items(itemsPointer);
    if (FAILED(result) || !items) return name;

    // Wine parses "::" alone and gives "::{00000000-0000-0000-0000-000000000000}" as its path.
    char path[kNameBufferSize] = {};
    if (!::SHGetPathFromIDListA(items.get(), path)) return name;
    return TextOf(path, sizeof path);
}

// The GetLongPathNameA route: the long form, or empty.
std::string SystemLongName(const std::string& name, LongPathNameProc longPathName) {
    if (longPathName == nullptr) return ShellLongName(name);

    char longName[kNameBufferSize];
    const DWORD length = longPathName(name.c_str(), longName, kNameBufferSize);
    // A result of the buffer's size or more is the size the long form would
    // need: it did not fit and the buffer holds nothing to read. The name then
    // comes back as it was given, which still names the same file. (Wine
    // fails such names with ERROR_FILENAME_EXCED_RANGE instead.)
    if (length == 0 || length >= kNameBufferSize) return {};
    return std::string(longName, length);
}

// "archive.xyz" -> "XYZ File"; no extension -> "File".
std::string TypeNameFromExtension(const std::string& name, std::string_view suffix) {
    std::string extension;
    const std::size_t last = name.find_last_of(".\\:");
    if (last != std::string::npos && name[last] == '.') extension = name.substr(last + 1);
    const std::string text = UpperAscii(extension) + std::string(suffix);
    std::size_t start = 0;
    while (start < text.size() && IsBlankCode(text[start])) ++start;
    return text.substr(start);
}

std::string TempDirectory() {
    const DWORD needed = ::GetTempPathA(0, nullptr);  // counts the NUL
    if (needed == 0) return {};
    std::vector<char> buffer(needed);
    const DWORD length = ::GetTempPathA(needed, buffer.data());
    // Should the environment have grown between the two calls, nothing was written.
    if (length == 0 || length >= needed) return {};
    return TextOf(buffer.data(), buffer.size());
}

}  // namespace

LongPathNameProc BindLongPathName() {
    // No open-file error box while kernel32 is asked.
    const ErrorModeScope errorMode(SEM_NOOPENFILEERRORBOX);
    return Kernel32Export<LongPathNameProc>("GetLongPathNameA");
}

std::string LongFileName(const std::string& name, LongPathNameProc longPathName) {
    const std::string longName =
        name.find("::") != std::string::npos ? ShellLongName(name) : SystemLongName(name, longPathName);
    return longName.empty() ? name : longName;
}

std::string FileTypeName(const std::string& name, std::string_view suffix) {
    SHFILEINFOA info{};
    if (::SHGetFileInfoA(name.c_str(), 0, &info, sizeof info, kTypeNameFlags) != 0) {
        // Wine's shell makes up ".xyz file" for unknown types and answers a
        // blank text for classes without a description (.wri).
        std::string typeName = TextOf(info.szTypeName, sizeof info.szTypeName);
        if (!IsBlank(typeName)) return typeName;  // as the shell gave it, spaces kept
    }
    return TypeNameFromExtension(name, suffix);
}

std::string MakeTempFile(const std::string& prefix) {
    // A separator or a colon in the prefix leads the name out of the
    // temporary folder ("..\" one folder up; "x:" a stream of a file "x"
    // on NTFS): the prefix must be a last name by itself.
    if (LastNameStart(prefix) != 0) return {};
    const std::string folder = TempDirectory();
    // Checked here too, so that the 260-character buffer below is never short.
    if (folder.empty() || folder.size() > kLongestTempFolder) return {};
    char fileName[kNameBufferSize] = {};
    // Unique number 0: the system picks an unused name and creates the file, empty.
    if (::GetTempFileNameA(folder.c_str(), prefix.c_str(), 0, fileName) == 0) return {};
    // Wine's GetTempFileNameA answers success when the file could not be made
    // for any reason but an existing name (a prefix holding "*" or "<"),
    // where Windows answers 0: only a name that is really a new file is given.
    if (!IsExistingFile(fileName)) return {};
    std::string name = TextOf(fileName, sizeof fileName);
    // A name the answer cannot hold whole would reach the script cut, naming
    // no file, and the file would stay behind unknown: it goes again.
    if (name.size() > kLongestAnswer) {
        ::DeleteFileA(fileName);
        return {};
    }
    return name;
}

}  // namespace halvorix
