// The host's split of its wide command line: the rules of msvcrt.dll's argv,
// the runtime the host is linked against on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/CommandLine.h"

namespace halvorix::test {
namespace {

struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> words;  // the program name first
};

TEST(CommandLineSplit, FollowsTheRuntimesArgvRules) {
    const SplitCase cases[] = {
        // The examples the C runtime's documentation gives.
        {LR"(p "abc" d e)", {L"p", L"abc", L"d", L"e"}},
        {LR"(p a\\b d"e f"g h)", {L"p", LR"(a\\b)", L"de fg", L"h"}},
        {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
        {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
        // msvcrt.dll: "" inside a quoted part is one quote and ends the part
        // (later runtimes, and Wine's msvcrt, keep the part going).
        {LR"(p "a""b c" d)", {L"p", LR"(a"b)", L"c d"}},
        {LR"(p a"b"" c d)", {L"p", LR"(ab")", L"c", L"d"}},
        // The program name: between its quotes, or to the first blank,
        // backslashes and quotes as they stand.
        {LR"("C:\Program Files\h.exe" x)", {LR"(C:\Program Files\h.exe)", L"x"}},
        {LR"("C:\h.exe"x y)", {LR"(C:\h.exe)", L"x", L"y"}},
        {LR"(C:\h\"x y)", {LR"(C:\h\"x)", L"y"}},
        {L"\"C:\\h.exe", {LR"(C:\h.exe)"}},
        // Blanks, empty words, backslashes before no quote.
        {L"p \t a\t\tb  \t", {L"p", L"a", L"b"}},
        {LR"(p "" x "")", {L"p", L"", L"x", L""}},
        {LR"(p a\\ b\)", {L"p", LR"(a\\)", LR"(b\)"}},
        {LR"(p "a b\\" c)", {L"p", LR"(a b\)", L"c"}},
        {LR"(p "unended a b)", {L"p", L"unended a b"}},
        {L"p", {L"p"}},
        {L"", {L""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::wstring(c.line).size()));
        EXPECT_EQ(host::SplitCommandLine(c.line), c.words);
    }
}

}  // namespace
}  // namespace halvorix::test
