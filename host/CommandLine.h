#pragma once
// The command line as the library takes it: read in its wide form, so that
// no best-fit conversion changes a character on the way in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorix::host {

// A command line split into words by the C runtime's argv rules (msvcrt.dll):
// the program name runs to the next blank, or between its quotes; in the
// words after it 2N backslashes and a quote give N backslashes and begin or
// end a quoted part, 2N+1 backslashes and a quote give N backslashes and a
// literal quote, other backslashes stand; "" inside a quoted part gives one
// quote and ends the part (later runtimes, and Wine's msvcrt, keep the part
// going: the host takes the rules of the runtime Windows gives it).
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// The arguments after the program name, each in the ANSI code page. Nothing
// when one has no form there that converts back to the same text; *refused
// is then its place among them, counted from 1.
std::optional<std::vector<std::string>> AnsiArguments(std::size_t* refused);

}  // namespace halvorix::host
