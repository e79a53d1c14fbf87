// The entry points, the extension state and the parameter block, through the
// exports as the interpreter calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

static_assert(kHostParameterCount == 12 && kResultBufferSize == 256, "the host contract of docs/functions.md");


std::string ProbeCall(const std::vector<std::string>& texts) { return ProbeLibrary().Call(texts); }

struct PersonaExpectation {
    std::string majorVersion;
    const char* family;
};

PersonaExpectation ExpectedForPersona() {
    const std::string persona = Persona();
    if (persona == "win98") return {"4", "9X"};
    if (persona == "nt40") return {"4", "NT"};
    OSVERSIONINFOA own{};
    own.dwOSVersionInfoSize = sizeof own;
    GetVersionExA(&own);
    return {std::to_string(own.dwMajorVersion), "NT"};
}

// A library instance of its own, so that no other test has called its Init.
TEST(EntryPoints, StateBeforeAndAfterInit) {
    static LibraryCopy copy("HalvorixProbe.dll", "HalvorixFresh.dll", LibraryCopy::Start::kBeforeInit);
    host::Extension& probe = copy.extension();
    auto ProbeCall = [&](const std::vector<std::string>& texts) { return probe.Call(texts); };
    EXPECT_EQ(probe.statProc()(), 0);
    const PersonaExpectation expected = ExpectedForPersona();
    // Before Init no version is recorded; the family is known from the load.
    EXPECT_EQ(ProbeCall({"PROBESTATE"}), std::string("0|0|") + expected.family);

    std::int32_t count = -1;
    std::int32_t size = -1;
    EXPECT_STREQ(probe.init()(7, 8, 9, &count, &size), "HALVORIX");
    EXPECT_EQ(count, kHostParameterCount);
    EXPECT_EQ(size, kResultBufferSize);
    EXPECT_EQ(ProbeCall({"PROBESTATE"}), "0|" + expected.majorVersion + "|" + expected.family);

    count = size = -1;
    EXPECT_STREQ(probe.init()(0, 0, 0, &count, &size), "HALVORIX");
    EXPECT_EQ(count, kHostParameterCount);
    EXPECT_EQ(size, kResultBufferSize);
    EXPECT_EQ(ProbeCall({"PROBESTATE"}), "0|" + expected.majorVersion + "|" + expected.family);
}

// A null output pointer is skipped, the other one written; without the
// check the host would crash here.
TEST(EntryPoints, InitSkipsNullOutputPointers) {
    const InitProc init = ProbeLibrary().init();
    std::int32_t count = -1;
    std::int32_t size = -1;
    EXPECT_STREQ(init(0, 0, 0, nullptr, nullptr), kExtensionName);
    EXPECT_STREQ(init(0, 0, 0, &count, nullptr), kExtensionName);
    EXPECT_EQ(count, kHostParameterCount);
    EXPECT_STREQ(init(0, 0, 0, nullptr, &size), kExtensionName);
    EXPECT_EQ(size, kResultBufferSize);
    const PersonaExpectation expected = ExpectedForPersona();
    EXPECT_EQ(ProbeCall({"PROBESTATE"}), "0|" + expected.majorVersion + "|" + expected.family);
}

TEST(EntryPoints, PersonaIsReallyInForce) {
    OSVERSIONINFOA own{};
    own.dwOSVersionInfoSize = sizeof own;
    ASSERT_TRUE(GetVersionExA(&own));
    if (Persona() == "win98") {
        EXPECT_EQ(own.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    } else {
        EXPECT_EQ(own.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    }
    if (Persona() != "default") {
        EXPECT_EQ(own.dwMajorVersion, 4u);
    }
}

TEST(EntryPoints, CommandProcAndStatProcAlwaysAnswerZero) {
    host::Extension& library = Library();
    EXPECT_EQ(library.statProc()(), 0);
    EXPECT_EQ(library.commandProc()(nullptr), 0);
    const char block[] = "ANYTHING\0at\0all\0\0";
    EXPECT_EQ(library.commandProc()(block), 0);
    EXPECT_EQ(library.statProc()(), 0);
    Call({"PROCESSMEM", "not a number"});
    EXPECT_EQ(library.statProc()(), 0);
}

TEST(Dispatch, UnknownKeywordAnswersEmptyFromTheResultBuffer) {
    host::Extension& library = Library();
    const auto success = host::BuildParameterBlock({"DRVTYPE", "HDD"}, kHostParameterCount);
    const char* resultBuffer = library.funcProc()(success.data());
    ASSERT_NE(std::string(resultBuffer), "");

    for (const char* keyword : {"NOSUCHKEYWORD", "", " DRVTYPE", "DRVTYPE ", "DRV", "DRVTYPES"}) {
        const auto block = host::BuildParameterBlock({keyword, "HDD"}, kHostParameterCount);
        const char* answer = library.funcProc()(block.data());
        EXPECT_EQ(answer, resultBuffer) << '"' << keyword << '"';
        EXPECT_STREQ(answer, "") << '"' << keyword << '"';
    }
}

TEST(Dispatch, FailureAfterSuccessAnswersTheEmptyAnswerNotTheLastResult) {
    host::Extension& library = Library();
    const auto success = host::BuildParameterBlock({"DRVTYPE", "hdd"}, kHostParameterCount);
    const char* first = library.funcProc()(success.data());
    ASSERT_STRNE(first, "");
    const std::string firstText = first;

    // A process id that is no number fails in the conversion.
    const auto failing = host::BuildParameterBlock({"PROCESSMEM", "abc"}, kHostParameterCount);
    const char* answer = library.funcProc()(failing.data());
    EXPECT_STREQ(answer, "");
    if (Persona() != "win98") {
        EXPECT_NE(answer, first) << "a failure answers the constant empty answer";
    }
    EXPECT_EQ(Call({"DRVTYPE", "HDD"}), firstText);
}

TEST(Dispatch, KeywordsMatchUpperCasedAndWhole) {
    const std::string hdd = Call({"DRVTYPE", "HDD"});
    ASSERT_NE(hdd, "");
    EXPECT_EQ(Call({"drvtype", "hdd"}), hdd);
    EXPECT_EQ(Call({"DrvType", "Hdd"}), hdd);
    EXPECT_EQ(Call({"DRVTYPE", "FIXED"}), "");
    EXPECT_EQ(Call({"DRVTYPE", " HDD"}), "");
    // Only a to z change case: a Latin-1 letter is not folded.
    EXPECT_EQ(Call({"DRVTYP\xC9", "HDD"}), "");
    EXPECT_EQ(ProbeCall({"probeecho", "x"}), "[x][][][][][][]");
}

TEST(ParameterBlock, ArgumentsAreReadInOrderAndLeftOutOnesReadEmpty) {
    EXPECT_EQ(ProbeCall({"PROBEECHO", "a", "", "c"}), "[a][][c][][][][]");
    EXPECT_EQ(ProbeCall({"PROBEECHO", "1", "2", "3", "4", "5", "6", "7", "8", "9"}), "[1][2][3][4][5][6][7]");
    EXPECT_EQ(ProbeCall({"PROBEECHO", "\xFF\x80 high", " spaced "}), "[\xFF\x80 high][ spaced ][][][][][]");
}

// A host that passes fewer texts than a keyword reads, with its block ending
// right before memory it cannot read: a keyword that reads nothing more
// answers; one that would read on answers empty and the host survives.
TEST(ParameterBlock, ShortBlockAtTheEndOfReadableMemory) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const DWORD page = system.dwPageSize;
    auto* area = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(area, nullptr);
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(area + page, page, PAGE_NOACCESS, &previous));

    auto placeAtEnd = [&](const std::string& texts) {
        char* start = area + page - texts.size();
        std::memcpy(start, texts.data(), texts.size());
        return start;
    };
    host::Extension& probe = ProbeLibrary();
    EXPECT_EQ(std::string(probe.funcProc()(placeAtEnd(std::string("PROBESTATE\0", 11)))).substr(0, 2), "0|");
    EXPECT_STREQ(probe.funcProc()(placeAtEnd(std::string("PROBEECHO\0a\0", 12))), "");
    EXPECT_STREQ(probe.funcProc()(placeAtEnd(std::string("PROBEECHO", 9))), "") << "no NUL before the end";
    EXPECT_EQ(probe.statProc()(), 0);
    VirtualFree(area, 0, MEM_RELEASE);
}

TEST(ResultBuffer, LongResultsArriveAsTheirFirst255Characters) {
    std::string expected;
    for (int i = 0; i < 255; ++i) expected.push_back(static_cast<char>('A' + i % 26));
    const std::string answer = ProbeCall({"PROBELONG"});
    EXPECT_EQ(answer.size(), 255u);
    EXPECT_EQ(answer, expected);
}

}  // namespace
}  // namespace halvorix::test
