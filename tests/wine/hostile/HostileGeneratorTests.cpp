// The generator: safe, well-formed calls that reach every keyword in every
// call form, the same ones again for the same seed.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tests/wine/hostile/HostileGenerator.h"
#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileSafety.h"

namespace halvorix::hostile {
namespace {

// Many calls from several seeds: every one passes the gate, raw blocks hold
// their 12 texts, and the mix reaches every keyword in every call form.
TEST(HostileGenerator, HandsOutOnlySafeWellFormedCalls) {
    std::set<std::string> keywords;
    std::set<int> kinds;
    int onMedia[2] = {0, 0};  // calls naming the full disk, the read-only one
    for (std::uint64_t seed : {1ULL, 2ULL, 20261224ULL, 0xFFFFFFFFFFFFULL}) {
        GeneratorSetup setup;
        setup.seed = seed;
        setup.folder = "S:\\hostile-test\\driver";
        setup.processId = 42;
        setup.media = {"F:\\driver\\", "O:\\"};
        CallGenerator generator(setup);
        for (int i = 0; i < 20000; ++i) {
            const HostileCall call = generator.Next();
            kinds.insert(static_cast<int>(call.kind));
            ASSERT_TRUE(SafetyProblem(call.texts, setup.media).empty()) << Escaped(call.texts);
            ASSERT_LE(call.texts.size(), kBlockTexts);
            if (call.kind == CallKind::Raw) {
                ASSERT_GE(call.block.size(), kBlockTexts);
                ASSERT_EQ(call.block.substr(call.block.size() - kBlockTexts), std::string(kBlockTexts, '\0'));
                ASSERT_EQ(DecodeTexts(call.block, call.texts.size()), call.texts);
            }
            const KeywordRow* row = call.texts.empty() ? nullptr : FindKeyword(call.texts[0]);
            if (row != nullptr) {
                keywords.insert(std::string(row->keyword));
                if (row->destructive) {
                    const std::optional<std::string_view> onMedium = BelowMediaFolder(TextAt(call.texts, 1), setup.media);
                    if (onMedium) ++onMedia[TextAt(call.texts, 1)[0] == 'F' ? 0 : 1];
                    ASSERT_TRUE(IsSandboxRelative(onMedium ? *onMedium : TextAt(call.texts, 1))) << Escaped(call.texts);
                }
            }
        }
    }
    EXPECT_EQ(keywords.size(), kKeywordCount);
    EXPECT_EQ(kinds.size(), 6u);
    EXPECT_GT(onMedia[0], 100);
    EXPECT_GT(onMedia[1], 100);
}

TEST(HostileGenerator, TheSameSeedGivesTheSameCalls) {
    GeneratorSetup setup;
    setup.seed = 77;
    setup.folder = "S:\\h";
    CallGenerator first(setup);
    CallGenerator second(setup);
    for (int i = 0; i < 2000; ++i) {
        const HostileCall a = first.Next();
        const HostileCall b = second.Next();
        ASSERT_EQ(a.texts, b.texts);
        ASSERT_EQ(a.block, b.block);
        ASSERT_EQ(a.kind, b.kind);
    }
}

}  // namespace
}  // namespace halvorix::hostile
