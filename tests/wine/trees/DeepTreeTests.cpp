// Depth costs no stack: DIRSIZE and DELTREE on a tree as deep as Wine holds,
// called on a thread whose stack is 64 KiB. fixtures.py setup makes it from
// the Unix side in S:\trees-deep before this program runs: 1,500 levels of
// folders named "a" (3,000 characters), with a file f.bin of 1, 2 and 4
// bytes at the first, the 750th and the last level. A walk that recursed
// would need a frame per level, far more than the thread has; its fault
// would end the call with the empty answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr SIZE_T kSmallStack = 64 * 1024;
constexpr int kLevels = 1500;
// DELTREE took about 140 s here on this tree, the prefix's server answering
// nothing else meanwhile (about a second for each 10 levels).
constexpr DWORD kLongestCallMs = 480 * 1000;

struct ThreadCall {
    std::vector<std::string> texts;
    std::string answer;
};

DWORD WINAPI CallOnThread(void* context) {
    auto* call = static_cast<ThreadCall*>(context);
    call->answer = Call(call->texts);
    return 0;
}

std::string CallWithSmallStack(const std::vector<std::string>& texts) {
    Library();  // loaded and initialised on the main thread
    ThreadCall call{texts, {}};
    const UniqueHandle thread(
        CreateThread(nullptr, kSmallStack, &CallOnThread, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) throw std::runtime_error("cannot start the thread");
    AwaitOrEnd(thread.get(), kLongestCallMs, "an answer to " + texts.front() + " on the small stack");
    return call.answer;
}

TEST(DeepTree, IsSummedAndDeletedOnASmallStack) {
    const std::string top = SandboxRoot() + "trees-deep";
    std::wstring deepest = L"\\\\?\\" + std::wstring(top.begin(), top.end());
    for (int i = 0; i < kLevels; ++i) deepest += L"\\a";
    ASSERT_NE(GetFileAttributesW((deepest + L"\\f.bin").c_str()), INVALID_FILE_ATTRIBUTES) << "made by fixtures.py";
    EXPECT_EQ(CallWithSmallStack({"DIRSIZE", top}), "7");
    EXPECT_EQ(CallWithSmallStack({"DELTREE", top}), "1");
    EXPECT_FALSE(PathExists(top));
}

}  // namespace
}  // namespace halvorix::test
