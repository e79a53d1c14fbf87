#pragma once
// The dispatcher: the table of script functions, each a keyword, how many
// arguments it takes and a plain handler.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace halvorix {

inline constexpr std::size_t kMostArguments = 7;
using Arguments = std::array<std::string, kMostArguments>;
using Handler = std::string (*)(const Arguments&);

struct FunctionRow {
    std::string_view keyword;
    std::size_t argumentCount;
    Handler handler;
};

// Rows a library build adds behind the script functions: none in
// Halvorix.dll (NoAddedRows.cpp), the test-only keywords in the tests'
// HalvorixProbe.dll (tests/support/ProbeRows.cpp). Each DLL links exactly one
// definition.
std::span<const FunctionRow> AddedRows();

// One script function call: reads the keyword and its arguments through
// NextParameter and returns the result text. Throws Failure.
std::string Dispatch();

}  // namespace halvorix
