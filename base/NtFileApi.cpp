#include "base/NtFileApi.h"

#include "base/OptionalExport.h"

namespace halvorix {

const NtFileApi* BoundNtFileApi() {
    // ntdll is mapped into every process of the NT family before any of its
    // code runs; GetModuleHandleA takes no reference.
    static const NtFileApi api = [] {
        const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return NtFileApi{
            BindExport<NtCreateFileProc>(ntdll, "NtCreateFile"),
            BindExport<NtQueryDirectoryFileProc>(ntdll, "NtQueryDirectoryFile"),
            BindExport<NtQueryInformationFileProc>(ntdll, "NtQueryInformationFile"),
            BindExport<NtSetInformationFileProc>(ntdll, "NtSetInformationFile"),
            BindExport<NtQueryObjectProc>(ntdll, "NtQueryObject"),
        };
    }();
    const bool complete = api.createFile != nullptr && api.queryDirectoryFile != nullptr &&
                          api.queryInformationFile != nullptr && api.setInformationFile != nullptr &&
                          api.queryObject != nullptr;
    return complete ? &api : nullptr;
}

}  // namespace halvorix
