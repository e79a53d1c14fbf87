// HalvorixProbe.dll, used only by the tests: keywords that provoke each kind
// of failure and show the extension state and the number texts.
#include <cstdint>
#include <string>

#include "base/Failure.h"
#include "extension/Dispatch.h"
#include "extension/ExtensionInterface.h"
#include "extension/LibraryState.h"
#include "portable/NumberText.h"

namespace halvorix {
namespace {

// Read at run time, so that the compiler neither sees the fault coming nor
// folds it away.
volatile int g_probeZero = 0;
volatile std::uintptr_t g_probeUnmapped = 16;
std::string ProbeAccess(const Arguments&, LibraryState&) {
    return std::string(1, *reinterpret_cast<volatile char*>(g_probeUnmapped));
}
std::string ProbeDivide(const Arguments&, LibraryState&) { return IntegerText(100 / g_probeZero); }
// Recursing without end is the point: it runs the stack out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int ProbeRecurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return ProbeRecurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop
std::string ProbeStack(const Arguments&, LibraryState&) { return IntegerText(ProbeRecurse(0)); }
std::string ProbeThrow(const Arguments&, LibraryState&) { ThrowFailure(); }
std::string ProbeLong(const Arguments&, LibraryState&) {
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('A' + i % 26));
    return text;
}
std::string ProbeState(const Arguments&, LibraryState& library) {
    const Platform& platform = library.platform;
    return IntegerText(StatProc()) + "|" + IntegerText(platform.osMajorVersion) + "|" + (platform.files.nt() ? "NT" : "9X");
}
std::string ProbeSize(const Arguments& a, LibraryState& library) {
    return SizeText(std::stoll(a[0]), library.platform.numbers);
}
std::string ProbeFloat(const Arguments& a, LibraryState& library) {
    return FloatingText(std::stoll(a[0]), library.platform.numbers);
}
std::string ProbeEcho(const Arguments& a, LibraryState&) {
    std::string text;
    for (const std::string& argument : a) text += "[" + argument + "]";
    return text;
}

constexpr FunctionRow kProbeRows[] = {
    {"PROBEACCESS", 0, &ProbeAccess},
    {"PROBEDIVIDE", 0, &ProbeDivide},
    {"PROBESTACK", 0, &ProbeStack},
    {"PROBETHROW", 0, &ProbeThrow},
    {"PROBELONG", 0, &ProbeLong},
    {"PROBEECHO", 7, &ProbeEcho},
    {"PROBESTATE", 0, &ProbeState},
    {"PROBESIZE", 1, &ProbeSize},
    {"PROBEFLOAT", 1, &ProbeFloat},
};

}  // namespace

std::span<const FunctionRow> AddedRows() { return kProbeRows; }

}  // namespace halvorix
