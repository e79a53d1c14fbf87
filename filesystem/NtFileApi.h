#pragma once
// The native file calls of the NT family that walk a tree by handle: opens
// relative to a folder's handle, listings through a handle, queries and
// changes of one open file, and the name of the file a handle leads to.
// ntdll has them since Windows NT 3.1 and the 9x family lacks them, so they
// are bound at run time. The records and constants the toolchain's
// winternl.h lacks are declared here.
#include <windows.h>
#include <winternl.h>

#include <cstdint>

namespace halvorix {

// NTSTATUS values the file calls tell apart (ntstatus.h names).
constexpr NTSTATUS kStatusSuccess = 0;                                               // STATUS_SUCCESS
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);        // STATUS_BUFFER_OVERFLOW
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);    // STATUS_INFO_LENGTH_MISMATCH
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);           // STATUS_NO_MORE_FILES
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);            // STATUS_NO_SUCH_FILE
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);          // STATUS_ACCESS_DENIED
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);    // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);      // STATUS_SHARING_VIOLATION
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);   // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002);        // STATUS_NOT_IMPLEMENTED
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);      // STATUS_INVALID_INFO_CLASS
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);      // STATUS_INVALID_PARAMETER
constexpr NTSTATUS kStatusInvalidDeviceRequest = static_cast<NTSTATUS>(0xC0000010);  // STATUS_INVALID_DEVICE_REQUEST
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);          // STATUS_NOT_SUPPORTED

constexpr bool IsNtSuccess(NTSTATUS status) { return status >= 0; }

// FILE_INFORMATION_CLASS values past the toolchain's list.
constexpr auto kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);
constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);

// FILE_ID_INFORMATION (Windows 8 and later; Wine 8 answers it).
struct FileIdRecord {
    ULONGLONG VolumeSerialNumber;
    BYTE FileId[16];
};

// FILE_ATTRIBUTE_TAG_INFORMATION
struct FileAttributeTagRecord {
    ULONG FileAttributes;
    ULONG ReparseTag;
};

// FILE_DISPOSITION_INFORMATION_EX and its flags (Windows 10 1607 and later).
struct FileDispositionExRecord {
    ULONG Flags;
};
constexpr ULONG kFileDispositionDelete = 0x1;          // FILE_DISPOSITION_DELETE
constexpr ULONG kFileDispositionPosixSemantics = 0x2;  // FILE_DISPOSITION_POSIX_SEMANTICS

// IsReparseTagNameSurrogate: the reparse point stands for another named
// entity (a junction, a symbolic link), as opposed to one that keeps its
// own data behind a filter (deduplicated, compressed, cloud files).
constexpr ULONG kReparseTagNameSurrogateBit = 0x20000000;

// OBJECT_INFORMATION_CLASS: the name of the object a handle leads to.
constexpr auto kObjectNameInformation = static_cast<OBJECT_INFORMATION_CLASS>(1);

using NtCreateFileProc = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileProc = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                                  ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using NtQueryInformationFileProc = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using NtSetInformationFileProc = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using NtQueryObjectProc = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
using NtQueryVolumeInformationFileProc = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);

struct NtFileApi {
    NtCreateFileProc createFile;
    NtQueryDirectoryFileProc queryDirectoryFile;
    NtQueryInformationFileProc queryInformationFile;
    NtSetInformationFileProc setInformationFile;
    // The full name of the file a handle leads to, as the file system has it
    // ("\Device\HarddiskVolume2\Data\x"; under Wine "\??\C:\Data\x",
    // the resolved target for a handle opened through a link). Used rather
    // than GetFinalPathNameByHandleW, which Windows has only from Vista and
    // which Wine 8 builds on this call with a buffer of MAX_PATH characters
    // (it fails with ERROR_MORE_DATA for longer names).
    NtQueryObjectProc queryObject;
    // The volume a handle's file lies on, where the system has no
    // FileIdInformation (before Windows 8).
    NtQueryVolumeInformationFileProc queryVolumeInformationFile;

    // Whether ntdll gave every one of them (never on the 9x family).
    bool Complete() const {
        return createFile != nullptr && queryDirectoryFile != nullptr && queryInformationFile != nullptr &&
               setInformationFile != nullptr && queryObject != nullptr && queryVolumeInformationFile != nullptr;
    }
};

// The calls as this process's ntdll exports them; each null where it lacks one.
NtFileApi BindNtFileApi();

}  // namespace halvorix
