// The decimal and thousands separators come from the locale of the thread
// that loads the library, once. Each setting is tried for real: the test
// writes it into the user's locale settings and starts a fresh process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestThread.h"

namespace halvorix::test {
namespace {

constexpr char kInternational[] = "Control Panel\\International";

std::string ReadSetting(const char* name) {
    char value[64] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kInternational, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

void WriteSetting(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kInternational, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const LSTATUS status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

std::string ProbeCall(host::Extension& probe, const std::vector<std::string>& texts) {
    const auto block = host::BuildParameterBlock(texts, kHostParameterCount);
    return probe.funcProc()(block.data());
}

// Restores the user's separators when a test ends, however it ends.
class SettingsRestorer {
public:
    SettingsRestorer() : decimal_(ReadSetting("sDecimal")), thousand_(ReadSetting("sThousand")) {}
    ~SettingsRestorer() {
        WriteSetting("sDecimal", decimal_.empty() ? "." : decimal_);
        WriteSetting("sThousand", thousand_.empty() ? "," : thousand_);
    }

private:
    std::string decimal_;
    std::string thousand_;
};

struct LocaleCase {
    const char* decimal;
    const char* thousand;
    const char* size1536;
    const char* size5120GB;
    const char* size1023;
    const char* floating;
};

constexpr LocaleCase kCases[] = {
    {".", ",", "1.50 KB", "5,120.00 GB", "1,023 B", "1.23456789012346E15"},
    {",", ".", "1,50 KB", "5.120,00 GB", "1.023 B", "1,23456789012346E15"},
    {".", "", "1.50 KB", "5120.00 GB", "1023 B", "1.23456789012346E15"},
    {"..", ",", "1.50 KB", "5,120.00 GB", "1,023 B", "1.23456789012346E15"},  // too long: the default
    {",", "''", "1,50 KB", "5,120,00 GB", "1,023 B", "1,23456789012346E15"},
    {"#", " ", "1#50 KB", "5 120#00 GB", "1 023 B", "1#23456789012346E15"},
};

// Runs in the child: the renderings of a freshly loaded library.
TEST(DISABLED_LocaleChild, Renderings) {
    const char* index = std::getenv("HALVORIX_LOCALE_CASE");
    ASSERT_NE(index, nullptr);
    const LocaleCase& c = kCases[std::atoi(index)];
    host::Extension probe(host::ProgramFolder() + "HalvorixProbe.dll");
    ASSERT_EQ(probe.error(), "");
    probe.Initialise();
    EXPECT_EQ(ProbeCall(probe, {"PROBESIZE", "1536"}), c.size1536);
    EXPECT_EQ(ProbeCall(probe, {"PROBESIZE", "5497558138880"}), c.size5120GB);
    EXPECT_EQ(ProbeCall(probe, {"PROBESIZE", "1023"}), c.size1023);
    EXPECT_EQ(ProbeCall(probe, {"PROBEFLOAT", "1234567890123456"}), c.floating);
    EXPECT_EQ(ProbeCall(probe, {"PROBEFLOAT", "123456789"}), "123456789") << "no grouping in floating text";
    EndChildRun();
}

constexpr char kRenderingsChild[] = "--gtest_also_run_disabled_tests --gtest_filter=DISABLED_LocaleChild.Renderings";

TEST(Locale, SeparatorsOfTheLoadingLocale) {
    SettingsRestorer restore;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        WriteSetting("sDecimal", kCases[i].decimal);
        WriteSetting("sThousand", kCases[i].thousand);
        SetEnvironmentVariableA("HALVORIX_LOCALE_CASE", std::to_string(i).c_str());
        EXPECT_EQ(RunSelf(kRenderingsChild), kChildPassed)
            << "decimal \"" << kCases[i].decimal << "\" thousands \"" << kCases[i].thousand << '"';
    }
}

TEST(Locale, NoChangeWhileTheLibraryStaysLoaded) {
    SettingsRestorer restore;
    WriteSetting("sDecimal", ".");
    WriteSetting("sThousand", ",");
    SetEnvironmentVariableA("HALVORIX_LOCALE_CASE", "0");
    ASSERT_EQ(RunSelf(kRenderingsChild), kChildPassed);

    host::Extension probe(host::ProgramFolder() + "HalvorixProbe.dll");
    ASSERT_EQ(probe.error(), "");
    probe.Initialise();
    ASSERT_EQ(ProbeCall(probe, {"PROBESIZE", "1536"}), "1.50 KB");

    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ","));
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, "."));
    char now[8] = {};
    ASSERT_GT(GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, now, sizeof now), 0);
    EXPECT_STREQ(now, ",") << "the locale change took effect in this process";
    EXPECT_EQ(ProbeCall(probe, {"PROBESIZE", "1536"}), "1.50 KB");
    EXPECT_EQ(ProbeCall(probe, {"PROBESIZE", "5497558138880"}), "5,120.00 GB");
}

// A host may load the library from a thread whose locale it set, and the
// separators are that thread's. What the user configured takes precedence
// over the locale database for the user's own locale only
// (https://learn.microsoft.com/en-us/windows/win32/intl/locale-nouseroverride);
// for another locale GetLocaleInfo answers that locale's own values, so a
// thread set to German
// (https://learn.microsoft.com/en-us/windows/win32/api/winnls/nf-winnls-setthreadlocale)
// has "," and "." whatever the user chose.
constexpr LCID kGerman = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
constexpr LocaleCase kUserOfAnotherThread = {"#", " ", "1#50 KB", "5 120#00 GB", "1 023 B", "1#23456789012346E15"};
constexpr LocaleCase kGermanDefaults = {",", ".", "1,50 KB", "5.120,00 GB", "1.023 B", "1,23456789012346E15"};

std::string Separator(LCID locale, LCTYPE item) {
    char value[8] = {};
    if (GetLocaleInfoA(locale, item, value, sizeof value) == 0) return "(none)";
    return value;
}

// Runs in the child: the library loaded from a thread set to German, while
// the user's settings are those of kUserOfAnotherThread.
TEST(DISABLED_LocaleChild, LoadedFromAThreadOfAnotherLocale) {
    ASSERT_NE(LANGIDFROMLCID(GetUserDefaultLCID()), LANGIDFROMLCID(kGerman)) << "the user's locale is German already";
    ASSERT_EQ(Separator(GetThreadLocale(), LOCALE_SDECIMAL), kUserOfAnotherThread.decimal) << "the user's settings";
    ASSERT_EQ(Separator(GetThreadLocale(), LOCALE_STHOUSAND), kUserOfAnotherThread.thousand);

    std::unique_ptr<host::Extension> probe;
    std::string threadDecimal;
    std::string threadThousand;
    TestThread loader([&] {
        if (!SetThreadLocale(kGerman)) return;
        threadDecimal = Separator(GetThreadLocale(), LOCALE_SDECIMAL);
        threadThousand = Separator(GetThreadLocale(), LOCALE_STHOUSAND);
        probe = std::make_unique<host::Extension>(host::ProgramFolder() + "HalvorixProbe.dll");
        probe->Initialise();
    });
    loader.Join();
    ASSERT_EQ(threadDecimal, kGermanDefaults.decimal) << "the loading thread's locale is not German";
    ASSERT_EQ(threadThousand, kGermanDefaults.thousand);
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(probe->error(), "");

    const LocaleCase& c = kGermanDefaults;
    EXPECT_EQ(ProbeCall(*probe, {"PROBESIZE", "1536"}), c.size1536);
    EXPECT_EQ(ProbeCall(*probe, {"PROBESIZE", "5497558138880"}), c.size5120GB);
    EXPECT_EQ(ProbeCall(*probe, {"PROBESIZE", "1023"}), c.size1023);
    EXPECT_EQ(ProbeCall(*probe, {"PROBEFLOAT", "1234567890123456"}), c.floating);
    EndChildRun();
}

TEST(Locale, SeparatorsOfTheLoadingThreadNotOfTheUser) {
    SettingsRestorer restore;
    WriteSetting("sDecimal", kUserOfAnotherThread.decimal);
    WriteSetting("sThousand", kUserOfAnotherThread.thousand);
    EXPECT_EQ(RunSelf("--gtest_also_run_disabled_tests "
                      "--gtest_filter=DISABLED_LocaleChild.LoadedFromAThreadOfAnotherLocale"),
              kChildPassed);
}

// Runs in the child: holds a file open and never ends.
TEST(DISABLED_LocaleChild, Hangs) {
    const char* path = std::getenv("HALVORIX_HANGING_CHILD_FILE");
    ASSERT_NE(path, nullptr);
    const UniqueHandle held(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    Sleep(INFINITE);
}

// The child runs above must not outlive a run that gave up on them.
TEST(RunSelf, EndsAChildThatOutlivesItsTime) {
    ScratchFolder folder("hanging-child");
    const std::string held = folder / "held.bin";
    const EnvironmentScope path("HALVORIX_HANGING_CHILD_FILE", held);
    EXPECT_THROW(RunSelf("--gtest_also_run_disabled_tests --gtest_filter=DISABLED_LocaleChild.Hangs", 5000),
                 std::runtime_error);
    ASSERT_TRUE(PathExists(held)) << "the child did not start within its time";
    const UniqueHandle reopened(
        CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reopened.valid()) << "the child still holds the file (error " << GetLastError() << ")";
}

}  // namespace
}  // namespace halvorix::test
