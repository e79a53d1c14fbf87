#pragma once
// The hostile driver's exit statuses.

namespace halvorix::hostile {

inline constexpr int kExitFault = 1;      // a check failed
inline constexpr int kExitUsage = 2;      // usage or set-up
inline constexpr int kExitNoLibrary = 3;  // the library does not load
inline constexpr int kExitHang = 4;       // a call did not return in time
inline constexpr int kExitCrash = 5;      // the process crashed

}  // namespace halvorix::hostile
