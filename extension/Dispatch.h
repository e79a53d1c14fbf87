#pragma once
#include <string>

namespace halvorix {

// One script function call: reads the keyword and its arguments through
// NextParameter and returns the result text. Throws Failure.
std::string Dispatch();

// ASCII-only upper-casing: a to z change, every other byte stays.
std::string UpperAscii(std::string text);

}  // namespace halvorix
