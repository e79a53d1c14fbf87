#pragma once
// A seeded generator of hostile script function calls: typed arguments,
// near-miss keywords, raw blocks; every call it hands out has passed the
// safety gate.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine/hostile/HostileKeywords.h"
#include "tests/wine/hostile/HostileSafety.h"

namespace halvorix::hostile {

enum class CallKind {
    Texts,       // a block built from the texts, padded to 12
    Raw,         // random bytes with NULs, 12 NULs after them
    NullBlock,   // FuncProc(nullptr)
    GuardBlock,  // the texts unpadded, ending where an unreadable page begins
    Command,     // CommandProc with the block; must answer 0
    Reinit,      // Init again
};

struct HostileCall {
    CallKind kind = CallKind::Texts;
    std::vector<std::string> texts;  // for Raw: the first 12 texts of the block
    std::string block;               // the bytes passed, for Raw
};

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    std::uint32_t Below(std::uint32_t bound);  // 0 .. bound-1
    bool PerMille(std::uint32_t chance) { return Below(1000) < chance; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    std::uint64_t state_;
};

// Names the generator uses that exist in the driver's folder (see the
// driver's fixtures), and the absolute folder for absolute forms.
struct GeneratorSetup {
    std::uint64_t seed = 1;
    std::string folder;             // e.g. S:\hostile-7\driver, no final backslash
    std::uint32_t processId = 0;    // the driver's own, for PROCESSMEM
    bool includeGuardBlocks = true; // blocks ending at an unreadable page
    std::vector<std::string> extraKeywords;  // e.g. the probe build's test keywords
    std::uint32_t mostRebootRequests = 1000; // DELONREBOOT calls per run
    MediaFolders media;             // where destructive calls may also go
};

// Every call it hands out has passed SafetyProblem.
class CallGenerator {
public:
    explicit CallGenerator(const GeneratorSetup& setup);
    HostileCall Next();
    std::uint64_t unsafeRewritten() const { return unsafeRewritten_; }

private:
    std::string KeywordText(const KeywordRow& row);
    std::string NearMissKeyword();
    std::string HostileText();
    std::string AnyPath();
    std::string SandboxName();
    std::string MediumName();
    std::string NumberText();
    std::string PassesText();
    std::string SizeText();
    std::string DateField(unsigned low, unsigned high);
    std::string ArgumentFor(const KeywordRow& row, std::size_t index);
    HostileCall RawCall();
    void MakeSafe(HostileCall& call);
    void LimitRebootRequests(HostileCall& call);

    GeneratorSetup setup_;
    Random random_;
    std::uint64_t unsafeRewritten_ = 0;
    std::uint32_t rebootRequests_ = 0;
};

// The raw block for texts: each text and its NUL, then the tail, then 12 NULs.
std::string EncodeBlock(const std::vector<std::string>& texts, std::string_view tail);
// The first count texts of a NUL-separated block.
std::vector<std::string> DecodeTexts(std::string_view block, std::size_t count);

}  // namespace halvorix::hostile
