#pragma once
// The dispatcher: the table of script functions, each a keyword, how many
// arguments it takes and a plain handler.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "extension/LibraryState.h"
#include "extension/ParameterCursor.h"

namespace halvorix {

inline constexpr std::size_t kMostArguments = 7;
using Arguments = std::array<std::string, kMostArguments>;
// A handler reads the platform facts, the random state and the native file
// calls from the library's state, and nothing else of it.
using Handler = std::string (*)(const Arguments&, LibraryState&);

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

// One script function call: reads the keyword and its arguments through the
// cursor and returns the result text. Throws Failure.
std::string Dispatch(ParameterCursor& parameters, LibraryState& library);

}  // namespace halvorix
