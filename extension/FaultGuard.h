#pragma once
// Platform faults (access violations, integer division by zero, stack
// exhaustion) raised while a guarded body runs are stopped at the guard's
// frame instead of travelling into the host.

namespace halvorix {

using GuardedBody = void (*)(void* context);

// Runs body(context). Returns true when it ran to its end, false when a
// platform fault abandoned it. C++ exceptions are not touched: they pass
// through as usual. A fault goes straight back to the guard and no destructor
// of the frames in between runs. FuncProc guards the whole of every call, so
// a fault inside an operation leaves behind what its owners held at that
// moment: open file and find handles, a loaded psapi.dll, COM references,
// the heap blocks of its texts and buffers, a half-written dummy file, and
// an error mode or x87 control word set for a scope stays set instead of the
// host's. The operations raise no fault by design; the guard is there so that
// one the tests cannot foresee costs those resources rather than the host.
// The scan of the host's parameter block, where a bad address is to be
// expected, is guarded on its own and holds nothing.
bool RunGuarded(GuardedBody body, void* context) noexcept;

}  // namespace halvorix
