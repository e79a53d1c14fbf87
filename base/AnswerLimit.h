#pragma once
#include <cstddef>

namespace halvorix {

// The longest text a call can hand the host: the answer buffer holds this
// many characters and the NUL. An operation whose answer would be longer
// answers with that in mind (a cut file name names no file).
inline constexpr std::size_t kLongestAnswer = 255;

}  // namespace halvorix
