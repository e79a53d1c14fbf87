#include "base/OsXmmState.h"

#ifdef _WIN32
#include <windows.h>

#include "base/OptionalExport.h"
#endif

namespace halvorix {

bool OsSavesXmmState() {
#ifdef _WIN32
    const auto isPresent = Kernel32Export<decltype(&::IsProcessorFeaturePresent)>("IsProcessorFeaturePresent");
    return isPresent != nullptr && isPresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;
#else
    return true;
#endif
}

}  // namespace halvorix
