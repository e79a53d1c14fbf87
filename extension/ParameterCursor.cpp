#include "extension/ParameterCursor.h"

#include <cstring>

#include "base/Failure.h"
#include "extension/FaultGuard.h"

namespace halvorix {
namespace {

struct TextScan {
    const char* text;
    std::size_t length;
};

void ScanText(void* context) noexcept {
    auto* scan = static_cast<TextScan*>(context);
    scan->length = std::strlen(scan->text);
}

}  // namespace

std::string ParameterCursor::NextParameter() {
    TextScan scan{next_, 0};
    // The block lives in the host's memory; a bad address ends the call
    // quietly instead of taking the host down.
    if (!RunGuarded(&ScanText, &scan)) ThrowFailure();
    next_ = scan.text + scan.length + 1;
    return std::string(scan.text, scan.length);
}

}  // namespace halvorix
