#pragma once
// The hostile-call driver's Windows-free half: a seeded generator of script
// function calls (typed arguments, near-miss keywords, raw blocks), the gate
// that keeps destructive calls inside the driver's own folder, and the
// checks of each answer's form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorix::hostile {

inline constexpr std::size_t kBlockTexts = 12;   // texts the host lays out per call
inline constexpr std::size_t kAnswerBytes = 256; // the result buffer, NUL included

// Names of the driver's fixtures, relative to its folder (the current directory).
inline constexpr char kKeepFile[] = "keep.bin";        // recreated before every call that names it
// Large enough for CRC32 to read it side by side where two processors are
// allowed; named by CRC32 only.
inline constexpr char kLargeFile[] = "large.bin";
inline constexpr std::size_t kLargeFileBytes = 9 * 16 * 65521 + 1234;
inline constexpr char kNeverCreatedPrefix[] = "nx-";   // no call may create a name starting so
inline constexpr std::int32_t kMostDummyBytes = 8 << 20;
inline constexpr std::int32_t kMostShredPasses = 16;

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

enum class Group : std::uint8_t { Memory, Drives, Trees, Destructive, Names, Files };

struct KeywordRow {
    std::string_view keyword;
    std::size_t argumentCount;
    bool destructive;  // may change or create files: gets only relative names inside the driver's folder
};

inline constexpr KeywordRow kKeywords[] = {
    {"DISKIN", 1, false},    {"DRVTYPE", 1, false},  {"SHRED", 2, true},       {"DELONREBOOT", 1, true},
    {"DELTREE", 1, true},    {"DIRSIZE", 2, false},  {"PAGEFILE", 2, false},   {"VIRMEM", 2, false},
    {"PHYSMEM", 2, false},   {"SWAPFILE", 1, false}, {"MEMLOAD", 0, false},    {"PROCESSMEM", 2, false},
    {"LONGNAME", 1, false},  {"TYPENAME", 1, false}, {"MAKETEMP", 1, true},    {"MAKEDUMMY", 2, true},
    {"CRC32", 2, false},     {"ISOPEN", 1, false},   {"SETFILEDT", 7, true},
};
inline constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount == 19);

std::string UpperAscii(std::string text);
// The row a keyword text selects (upper-casing a to z only, compared whole), or null.
const KeywordRow* FindKeyword(std::string_view keywordText);
// Argument i (0 = the keyword) as the library reads it: missing texts are empty.
std::string_view TextAt(const std::vector<std::string>& texts, std::size_t i);

// The number the library makes of a pass count, size or process id text, or
// nothing when the text is no number.
std::optional<std::int32_t> PlannedNumber(std::string_view text);
// A date field: (value * 10 + code - 48) mod 65536 per character.
std::uint16_t PlannedDigits(std::string_view text);
bool DateTimeExists(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// A console or port name (CON, NUL, COM1, LPT1.txt, CONIN$, ...) in any component.
bool NamesDevice(std::string_view path);
// Relative to the current directory and unable to leave it: no drive, no
// leading slash, no "..", no "::", no device name, no component of only dots
// and blanks other than ".".
bool IsSandboxRelative(std::string_view path);

// Folders on the small test media where destructive calls may go as well:
// the driver's folder on the full disk (F:\driver\) and the read-only
// disk's root (O:\), each ending in a backslash; empty: no such medium.
// Neither can take more than its 1 MiB, so sizes there are not bounded.
struct MediaFolders {
    std::string full;
    std::string readOnly;
};

// The rest of a path that begins with one of the media folders (compared
// without case), or nothing.
std::optional<std::string_view> BelowMediaFolder(std::string_view path, const MediaFolders& media);

// Why the call may not be made as it stands (touches something outside the
// driver's folders, could run for ever, could fill the disk); empty when it may.
std::string SafetyProblem(const std::vector<std::string>& texts, const MediaFolders& media = {});

inline constexpr std::size_t kDriveKindCount = 5;

// What the answer checks need to know about the machine.
struct AnswerContext {
    char decimalSeparator = '.';
    char thousandsSeparator = ',';
    std::string driveLists[kDriveKindCount];  // DRVTYPE HDD, CD, REMOVABLE, RAM, NETWORK as the driver computed them
    bool ntFamily = true;
    std::uint32_t largeFileCrc = 0;  // the checksum of kLargeFile's fixture
};

// Why the answer does not fit the keyword's form; empty when it fits. The
// texts are those of the block (missing arguments read as empty).
std::string AnswerProblem(const std::vector<std::string>& texts, std::string_view answer, const AnswerContext& context);

// The texts as a readable list: ["CRC32", "C:\\x", "\xE9"].
std::string Escaped(const std::vector<std::string>& texts);
std::string Escaped(std::string_view text);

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
