// DRVTYPE and DISKIN against the test prefix's drive letters, as the test
// itself sees them through GetDriveTypeA and GetDiskFreeSpaceExA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/WinResource.h"
#include "drives/DriveInfo.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

std::string Root(char letter) { return {letter, ':', '\\'}; }

// Letters of the test prefix: S: and T: are folders of the build, M: and R:
// point at folders that do not exist, Z: (the Unix root) is unmapped (the
// faults prefix maps A: and Z:, for the test of the ends below). Other
// letters the prefix may map are compared with the test's own view only.
struct MappedLetter {
    char letter;
    UINT kind;
    bool holdsMedium;
};
constexpr MappedLetter kMappedLetters[] = {
    {'C', DRIVE_FIXED, true},     {'S', DRIVE_FIXED, true},     {'T', DRIVE_FIXED, true},
    {'M', DRIVE_CDROM, false},    {'N', DRIVE_CDROM, true},     {'R', DRIVE_REMOVABLE, false},
    {'Q', DRIVE_REMOTE, true},    {'K', DRIVE_RAMDISK, true},   {'Z', DRIVE_NO_ROOT_DIR, false},
};

const MappedLetter* Mapped(char letter) {
    for (const MappedLetter& m : kMappedLetters) {
        if (m.letter == letter) return &m;
    }
    return nullptr;
}

// The letters of one kind, as the test sees them.
std::string OwnLettersOfKind(UINT kind) {
    std::string letters;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (GetDriveTypeA(Root(letter).c_str()) != kind) continue;
        if (!letters.empty()) letters += '|';
        letters += letter;
    }
    return letters;
}

bool OwnMediumQuery(char letter) {
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER free{};
    ULARGE_INTEGER total{};
    const BOOL ok = GetDiskFreeSpaceExA(Root(letter).c_str(), &free, &total, nullptr);
    SetErrorMode(previous);
    return ok != FALSE;
}

TEST(DrvType, ListsEveryLetterOfTheKind) {
    // What Wine reports here, before anything of the library is asked.
    for (const MappedLetter& mapped : kMappedLetters) {
        EXPECT_EQ(GetDriveTypeA(Root(mapped.letter).c_str()), mapped.kind) << "the test prefix's drive " << mapped.letter;
    }

    struct Kind {
        std::string option;
        UINT driveType;  // 0: no kind, the empty answer
    };
    const Kind kinds[] = {
        {"HDD", DRIVE_FIXED},       {"hdd", DRIVE_FIXED},        {"CD", DRIVE_CDROM},     {"Cd", DRIVE_CDROM},
        {"REMOVABLE", DRIVE_REMOVABLE}, {"removable", DRIVE_REMOVABLE}, {"RAM", DRIVE_RAMDISK},
        {"NETWORK", DRIVE_REMOTE},  {"Network", DRIVE_REMOTE},
        {" HDD", 0}, {"HDD ", 0}, {"FIXED", 0}, {"CDROM", 0}, {"NET", 0}, {"RAMDISK", 0}, {"", 0}, {"H", 0},
    };
    for (const Kind& kind : kinds) {
        std::string expected;
        if (kind.driveType != 0) {
            expected = OwnLettersOfKind(kind.driveType);
            ASSERT_FALSE(expected.empty()) << "the test prefix has a drive of every kind";
        }
        EXPECT_EQ(Call({"DRVTYPE", kind.option}), expected) << '"' << kind.option << '"';
    }
}

TEST(DiskIn, AnswersWhetherTheDriveHoldsAMedium) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const MappedLetter* mapped = Mapped(letter);
        const bool present = OwnMediumQuery(letter);
        if (mapped != nullptr) {
            EXPECT_EQ(present, mapped->holdsMedium) << "the test prefix's drive " << letter;
        }
        const char lower = static_cast<char>(letter + ('a' - 'A'));
        // Only the first character counts.
        const std::vector<std::string> forms = {std::string(1, letter), std::string(1, lower), Root(letter),
                                                std::string(1, lower) + ":", std::string(1, letter) + "anything"};
        std::vector<std::string> answers;
        for (const std::string& form : forms) answers.push_back(Call({"DISKIN", form}));
        // Another test may empty a drive of its own meanwhile (W:): only a
        // drive that held still can be compared.
        if (mapped == nullptr && OwnMediumQuery(letter) != present) continue;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_EQ(answers[i], present ? "1" : "") << '"' << forms[i] << '"';
        }
    }
    for (const char* refused : {"", "1", " C", "\\", ":", "@", "[", "`", "{", "\xC3", "\xE9:\\"}) {
        EXPECT_EQ(Call({"DISKIN", refused}), "") << '"' << refused << '"';
    }
}

// The first and last letters of every drive list, where the prefix maps both
// (the faults prefix, see CMakeLists.txt): A: a removable drive holding a
// disk (an empty folder), Z: an empty 1 MiB tmpfs of the suite's own, a fixed
// disk. Elsewhere Z: is left unmapped and A: is never mapped.
TEST(DISABLED_DriveEnds, FirstAndLastLettersAreListedAndAsked) {
    ASSERT_EQ(GetDriveTypeA("A:\\"), static_cast<UINT>(DRIVE_REMOVABLE)) << "the prefix maps no removable A:";
    ASSERT_EQ(GetDriveTypeA("Z:\\"), static_cast<UINT>(DRIVE_FIXED)) << "the prefix maps no fixed Z:";
    ASSERT_TRUE(OwnMediumQuery('A') && OwnMediumQuery('Z')) << "A: and Z: hold a disk each";

    const std::string removable = Call({"DRVTYPE", "REMOVABLE"});
    EXPECT_EQ(removable, OwnLettersOfKind(DRIVE_REMOVABLE));
    EXPECT_EQ(removable.substr(0, 2), "A|") << removable;
    const std::string fixed = Call({"DRVTYPE", "HDD"});
    EXPECT_EQ(fixed, OwnLettersOfKind(DRIVE_FIXED));
    EXPECT_EQ(fixed.size() < 2 ? fixed : fixed.substr(fixed.size() - 2), "|Z") << fixed;

    for (const char* drive : {"A", "a", "A:\\", "a:", "Z", "z", "Z:\\", "z:"}) {
        EXPECT_EQ(Call({"DISKIN", drive}), "1") << '"' << drive << '"';
    }

    // The drive numbers of the two ends, through both free-space queries.
    constexpr int kFirstDriveNumber = 1;
    constexpr int kLastDriveNumber = 'Z' - 'A' + 1;
    constexpr std::int64_t kLastDriveBytes = 1024 * 1024;  // tools/test-media: size=1m
    const DiskFreeSpaceExProc diskFreeSpaceEx = BindDiskFreeSpaceEx();
    ASSERT_NE(diskFreeSpaceEx, nullptr);
    ULARGE_INTEGER free{};
    ULARGE_INTEGER total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("A:\\", &free, &total, nullptr));
    ASSERT_NE(static_cast<std::int64_t>(total.QuadPart), kLastDriveBytes) << "A: and Z: cannot be told apart";
    const ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(DriveTotalBytes(kFirstDriveNumber, diskFreeSpaceEx), static_cast<std::int64_t>(total.QuadPart));
    EXPECT_EQ(DriveTotalBytes(kLastDriveNumber, diskFreeSpaceEx), kLastDriveBytes);
    EXPECT_EQ(DriveTotalBytes(kLastDriveNumber, nullptr), kLastDriveBytes);
}

// SetErrorMode as the fresh instance below calls it, recorded.
std::vector<UINT> g_errorModeCalls;
UINT(WINAPI* g_realSetErrorMode)(UINT) = nullptr;
UINT WINAPI RecordingSetErrorMode(UINT mode) {
    g_errorModeCalls.push_back(mode);
    return g_realSetErrorMode(mode);
}

TEST(DiskIn, LeavesTheHostErrorModeAsItWas) {
    LibraryCopy recorded("Halvorix.dll", "HalvorixErrorMode.dll");
    g_realSetErrorMode = recorded.PatchKernel32("SetErrorMode", &RecordingSetErrorMode);

    const UINT testMode = GetErrorMode();
    struct Case {
        const char* drive;
        bool asksWindows;  // else refused before the error mode is touched
    };
    constexpr Case kCases[] = {{"C", true}, {"c:\\", true}, {"M", true}, {"R", true}, {"Z", true},
                               {"1", false}, {"", false},    {" C", false}};
    for (const UINT startMode : {0u, UINT{SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX},
                                 UINT{SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX}}) {
        SetErrorMode(startMode);
        ASSERT_EQ(GetErrorMode(), startMode) << "Wine keeps the mode as set";
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string("DISKIN \"") + c.drive + "\", starting mode " + std::to_string(startMode));
            const std::string answer = Call({"DISKIN", c.drive});
            EXPECT_EQ(GetErrorMode(), startMode);

            g_errorModeCalls.clear();
            EXPECT_EQ(recorded.Call({"DISKIN", c.drive}), answer);
            EXPECT_EQ(GetErrorMode(), startMode);
            const std::vector<UINT> expectedCalls =
                c.asksWindows ? std::vector<UINT>{SEM_FAILCRITICALERRORS, startMode} : std::vector<UINT>{};
            EXPECT_EQ(g_errorModeCalls, expectedCalls) << "the mode set for the query, then the one found";
        }
    }
    SetErrorMode(testMode);
}

// The two free-space queries behind DISKIN, compiled in from the library's
// source, against the test's own calls; a 64-bit product of the cluster
// figures where the disk holds more than 4 GiB.
TEST(DriveTotal, BothFreeSpaceQueriesAgreeWithTheSystem) {
    const DiskFreeSpaceExProc diskFreeSpaceEx = BindDiskFreeSpaceEx();
    ASSERT_NE(diskFreeSpaceEx, nullptr) << "every system the tests run as has GetDiskFreeSpaceExA";
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    bool beyond32Bits = false;
    for (const MappedLetter& mapped : kMappedLetters) {
        const int number = mapped.letter - 'A' + 1;
        const std::string root = Root(mapped.letter);
        ULARGE_INTEGER free{};
        ULARGE_INTEGER total{};
        const bool ok = GetDiskFreeSpaceExA(root.c_str(), &free, &total, nullptr);
        EXPECT_EQ(DriveTotalBytes(number, diskFreeSpaceEx), ok ? static_cast<std::int64_t>(total.QuadPart) : -1) << root;

        DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
        const bool legacyOk = GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &freeClusters, &clusters);
        const std::uint64_t product = std::uint64_t{sectors} * bytes * clusters;
        EXPECT_EQ(DriveTotalBytes(number, nullptr), legacyOk ? static_cast<std::int64_t>(product) : -1) << root;
        beyond32Bits = beyond32Bits || product > 0xFFFFFFFFULL;
    }
    SetErrorMode(previous);
    EXPECT_TRUE(beyond32Bits) << "no drive here is larger than 4 GiB: the 64-bit product goes untested";

    // GetDiskFreeSpaceExA is looked up at run time, never imported.
    const HMODULE library = ModuleOf(reinterpret_cast<const void*>(Library().funcProc()));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(FindImportSlot(library, "kernel32.dll", "GetDiskFreeSpaceExA"), nullptr);
    EXPECT_NE(FindImportSlot(library, "kernel32.dll", "GetDiskFreeSpaceA"), nullptr);
}

}  // namespace
}  // namespace halvorix::test
