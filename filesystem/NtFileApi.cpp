#include "filesystem/NtFileApi.h"

#include "base/OptionalExport.h"

namespace halvorix {

NtFileApi BindNtFileApi() {
    // ntdll is mapped into every process of the NT family before any of its
    // code runs; GetModuleHandleA takes no reference.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return NtFileApi{
        BindExport<NtCreateFileProc>(ntdll, "NtCreateFile"),
        BindExport<NtQueryDirectoryFileProc>(ntdll, "NtQueryDirectoryFile"),
        BindExport<NtQueryInformationFileProc>(ntdll, "NtQueryInformationFile"),
        BindExport<NtSetInformationFileProc>(ntdll, "NtSetInformationFile"),
        BindExport<NtQueryObjectProc>(ntdll, "NtQueryObject"),
        BindExport<NtQueryVolumeInformationFileProc>(ntdll, "NtQueryVolumeInformationFile"),
    };
}

}  // namespace halvorix
