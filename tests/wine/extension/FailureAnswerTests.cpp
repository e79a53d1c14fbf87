// No failure of a call reaches the host: C++ exceptions and platform faults
// alike end as the empty answer, and the extension state stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {


std::string StateText(host::Extension& probe) {
    const auto block = host::BuildParameterBlock({"PROBESTATE"}, kHostParameterCount);
    return probe.funcProc()(block.data());
}

const char* CallRaw(host::Extension& probe, const char* block) { return probe.funcProc()(block); }

TEST(Faults, EveryKindOfFailureAnswersEmptyAndKeepsTheState) {
    host::Extension& probe = ProbeLibrary();
    const std::string stateBefore = StateText(probe);
    ASSERT_EQ(stateBefore.substr(0, 2), "0|");

    // A freed block: memory that was allocated and given back.
    void* freed = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(freed, nullptr);
    std::memcpy(freed, "PROBESTATE\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    ASSERT_TRUE(VirtualFree(freed, 0, MEM_RELEASE));

    struct Case {
        const char* what;
        const char* block;
    };
    static const auto access = host::BuildParameterBlock({"PROBEACCESS"}, kHostParameterCount);
    static const auto divide = host::BuildParameterBlock({"PROBEDIVIDE"}, kHostParameterCount);
    static const auto stack = host::BuildParameterBlock({"PROBESTACK"}, kHostParameterCount);
    static const auto thrown = host::BuildParameterBlock({"PROBETHROW"}, kHostParameterCount);
    static const auto conversion =
        host::BuildParameterBlock({"SHRED", "S:\\no-such-file", "abc"}, kHostParameterCount);
    const Case cases[] = {
        {"null block", nullptr},
        {"unmapped block", reinterpret_cast<const char*>(16)},
        {"freed block", static_cast<const char*>(freed)},
        {"access violation in a handler", access.data()},
        {"integer division by zero", divide.data()},
        {"exhausted stack", stack.data()},
        {"exhausted stack, again", stack.data()},
        {"C++ failure", thrown.data()},
        {"conversion failure", conversion.data()},
    };
    for (const Case& c : cases) {
        const char* answer = CallRaw(probe, c.block);
        ASSERT_NE(answer, nullptr) << c.what;
        EXPECT_STREQ(answer, "") << c.what;
        EXPECT_EQ(probe.statProc()(), 0) << c.what;
        EXPECT_EQ(StateText(probe), stateBefore) << c.what;
    }
}

TEST(Faults, CallsWorkAfterAFault) {
    host::Extension& probe = ProbeLibrary();
    CallRaw(probe, nullptr);
    const auto block = host::BuildParameterBlock({"PROBEECHO", "still", "here"}, kHostParameterCount);
    EXPECT_STREQ(CallRaw(probe, block.data()), "[still][here][][][][][]");
}

}  // namespace
}  // namespace halvorix::test
