#pragma once
// How the library fails, one rule for every operation:
// - An operation returns every outcome its keyword answers in words of its
//   own (false, -1, 0, a Windows error code, an empty or unchanged name),
//   also when a Windows call failed on the way. It throws nothing then.
// - It throws Failure only where the keyword answers the empty text and no
//   value of the operation's result would say so: argument text that is no
//   number or no date (ConvertNumber, MakeDateTime), a parameter block that
//   cannot be read (NextParameter), a dummy file that cannot be created.
//   Exceptions of the C++ runtime (std::bad_alloc) take the same way.
// - Nothing below FuncProc catches. FuncProc's one catch turns every
//   exception into the empty answer, and its fault guard does the same for a
//   platform fault (see extension/FaultGuard.h for what that leaves behind).
// A Failure carries nothing: every one ends the call with the same answer.

namespace halvorix {

struct Failure {};

[[noreturn]] inline void ThrowFailure() { throw Failure{}; }

}  // namespace halvorix
