#pragma once
// Platform faults (access violations, integer division by zero, stack
// exhaustion) raised while a guarded body runs are stopped at the guard's
// frame instead of travelling into the host.

namespace halvorix {

using GuardedBody = void (*)(void* context);

// Runs body(context). Returns true when it ran to its end, false when a
// platform fault abandoned it. C++ exceptions are not touched: they pass
// through as usual. Objects that the body left alive when it faulted are not
// destroyed, so bodies that can fault should hold no resources, or be small.
bool RunGuarded(GuardedBody body, void* context) noexcept;

}  // namespace halvorix
