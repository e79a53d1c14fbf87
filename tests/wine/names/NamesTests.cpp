// LONGNAME, TYPENAME and MAKETEMP through FuncProc.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "files/Names.h"
#include "tests/support/TestSupport.h"

namespace halvorix::test {
namespace {

constexpr char kMyComputer[] = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

std::string ShortName(const std::string& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                  b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// ---- LONGNAME ----

class LongNameFixture : public ::testing::Test {
protected:
    ScratchFolder folder{"longname"};
    const std::string longFolder = folder / "Folder With A Long Name";
    const std::string longFile = longFolder + "\\Report for the whole year.text";

    void SetUp() override {
        MakeDirectory(longFolder);
        WriteFileBytes(longFile, "x");
    }
};

TEST_F(LongNameFixture, ShortFormsBecomeTheLongPath) {
    const std::string shortFile = ShortName(longFile);
    const std::string shortFolder = ShortName(longFolder);
    // Wine makes hashed 8.3 forms such as FOLDER~1 of its own: "FOLDE~XY".
    ASSERT_NE(shortFile, "");
    ASSERT_NE(shortFile, longFile);
    ASSERT_NE(shortFolder, longFolder);
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {shortFile, longFile},
        {shortFolder, longFolder},
        {shortFolder + "\\Report for the whole year.text", longFile},
        {longFile, longFile},
        // Through the shell namespace: My Computer, then a drive path.
        {std::string(kMyComputer) + "\\" + shortFile, longFile},
        {std::string(kMyComputer) + "\\" + folder.path(), folder.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call({"LONGNAME", c.name}), c.expected);
    }
}

TEST_F(LongNameFixture, NamesWithoutALongFormComeBackUnchanged) {
    const std::string name300 = folder / std::string(300 - folder.path().size() - 1, 'n');
    ASSERT_EQ(name300.size(), 300u);
    const std::vector<std::string> names = {
        "",
        folder / "no such file.txt",
        folder / "NOSUCH~1.TXT",
        "relative\\missing name",
        kMyComputer,  // the shell knows it, but it has no file-system path
        std::string(kMyComputer) + "\\Z:\\no such drive",
        folder / "a::b.txt",
        longFile + "::$DATA",
        name300,
        std::string(kMyComputer) + "\\" + name300,
        std::string(1000, 'q'),
        std::string(600, ':'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call({"LONGNAME", name}), name.substr(0, 255));
    }
}

// Where the system lacks GetLongPathNameA (Windows 95) the platform record
// holds no binding and every name takes the shell route: a short form still
// becomes the long path, and what the shell cannot name comes back unchanged.
TEST_F(LongNameFixture, WithoutTheLongNameServiceTheShellServes) {
    const std::string shortFile = ShortName(longFile);
    ASSERT_NE(shortFile, longFile);
    const LongPathNameProc bound = BindLongPathName();
    ASSERT_NE(bound, nullptr) << "every system the tests run as has GetLongPathNameA";
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {shortFile, longFile},
        {ShortName(longFolder) + "\\Report for the whole year.text", longFile},
        {folder / "no such file.txt", folder / "no such file.txt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LongFileName(c.name, nullptr), c.expected);
        EXPECT_EQ(LongFileName(c.name, bound), c.expected);
    }
}

// The shell route copies the name into 260 UTF-16 units, its NUL included:
// a name of 259 characters is parsed, one of 260 is answered unchanged.
TEST_F(LongNameFixture, ShellNamesUpToTheWideBufferAreParsed) {
    const std::string lead = std::string(kMyComputer) + "\\" + folder.path() + "\\";
    for (const std::size_t length : {259u, 260u, 261u}) {
        SCOPED_TRACE(length);
        const std::string target = folder.path() + "\\" + std::string(length - lead.size(), 'w');
        MakeDirectory(target);
        const std::string name = std::string(kMyComputer) + "\\" + target;
        ASSERT_EQ(name.size(), length);
        EXPECT_EQ(Call({"LONGNAME", name}), length < MAX_PATH ? target : name.substr(0, 255));
    }
}

// A tree whose long form needs more than MAX_PATH characters while its short
// form is short: the long form does not fit the 260-character buffer, so the
// name is answered as it came. (Wine's GetLongPathNameA then fails with
// ERROR_FILENAME_EXCED_RANGE instead of asking for a larger buffer.)
class DeepTree {
public:
    explicit DeepTree(const std::string& root) {
        std::wstring path = L"\\\\?\\" + std::wstring(root.begin(), root.end());
        for (int level = 0; level < 3; ++level) {
            path += L"\\" + std::wstring(100, static_cast<wchar_t>(L'd' + level));
            if (!CreateDirectoryW(path.c_str(), nullptr)) throw std::runtime_error("cannot make the deep tree");
            folders_.push_back(path);
        }
        file_ = path + L"\\deep file with a long name.txt";
        const UniqueHandle file(
            CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw std::runtime_error("cannot make the deep file");
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;
    ~DeepTree() {
        DeleteFileW(file_.c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    }
    std::size_t LongLength() const { return file_.size() - 4; }
    std::string ShortForm() const {
        wchar_t buffer[1024] = {};
        const DWORD length = GetShortPathNameW(file_.c_str(), buffer, 1024);
        if (length == 0 || length >= 1024) return {};
        char narrow[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, buffer + 4, -1, narrow, sizeof narrow, nullptr, nullptr);
        return narrow;
    }

private:
    std::vector<std::wstring> folders_;
    std::wstring file_;
};

TEST_F(LongNameFixture, LongFormBeyondTheBufferAnswersTheNameAsGiven) {
    const DeepTree tree(folder.path());
    const std::string shortForm = tree.ShortForm();
    ASSERT_NE(shortForm, "");
    ASSERT_LT(shortForm.size(), 255u);
    ASSERT_GT(tree.LongLength(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(Call({"LONGNAME", shortForm}), shortForm);
}

// ---- TYPENAME ----

// A file type registered for the length of one test: HKCR\.EXT names a
// class whose default value is the type description. (Wine's shell reads at
// most 20 characters of an extension or class name, so both stay short.)
// ctest runs the tests of this file side by side in one prefix: each test
// registers extensions no other test uses, or one's removal would show
// through another's calls.
class RegisteredType {
public:
    RegisteredType(std::string extension, const std::string& description)
        : extension_(std::move(extension)), className_(extension_.substr(1) + "file") {
        Set(extension_, className_);
        Set(className_, description);
    }
    RegisteredType(const RegisteredType&) = delete;
    RegisteredType& operator=(const RegisteredType&) = delete;
    ~RegisteredType() {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, className_.c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, extension_.c_str());
    }

private:
    static void Set(const std::string& key, const std::string& value) {
        HKEY handle = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                            nullptr) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot register " + key);
        }
        RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }
    std::string extension_;
    std::string className_;
};

// Where the shell has a description, it is the answer exactly, spaces kept.
TEST(TypeName, TheShellsDescriptionIsTheAnswer) {
    const RegisteredType described(".hvxdescribed", "Halvorix Sample Document");
    const RegisteredType spaced(".hvxspaced", "  Spaced Sample  ");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"letter.hvxdescribed", "Halvorix Sample Document"},
        {"C:\\Some Folder\\LETTER.HVXDESCRIBED", "Halvorix Sample Document"},
        {"padded.hvxspaced", "  Spaced Sample  "},
        // No extension: the shell's text and the extension text agree.
        {"readme", "File"},
        {"trailing.", "File"},
        {"C:\\old.dir\\readme", "File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call({"TYPENAME", c.name}), c.expected);
    }
}

// Wine's shell makes up its own text for types it does not know (".xyz
// file" where Windows says "XYZ File"); that text is not blank, so it is
// what TYPENAME answers.
TEST(TypeName, UnknownTypesAnswerWhatTheShellMakesUp) {
    const std::string longName = std::string(300, 'b') + ".xyz";
    for (const std::string& name : {std::string("archive.xyz"), std::string("notes.tar.qq"), longName,
                                    std::string(1000, 'c'), std::string("x.") + std::string(120, 'e')}) {
        SCOPED_TRACE(name);
        const std::string shell = ShellTypeName(name);
        ASSERT_NE(shell, "");
        EXPECT_EQ(Call({"TYPENAME", name}), shell.substr(0, 255));
    }
}

// A blank description sends TYPENAME to the extension: upper-cased, with the
// suffix " File" from the library's string resources.
TEST(TypeName, BlankDescriptionsFallBackToTheExtension) {
    const RegisteredType empty(".hvxempty", "");
    const RegisteredType spaces(".hvxspaces", "   ");
    const RegisteredType controls(".hvx_9ctl", "\t \x01");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"archive.hvxempty", "HVXEMPTY File"},
        {"notes.tar.hvxspaces", "HVXSPACES File"},
        {"Mixed.HvxSpaces", "HVXSPACES File"},
        {"C:\\old.dir\\data.hvxempty", "HVXEMPTY File"},
        {"S:\\a folder\\x.hvx_9ctl", "HVX_9CTL File"},
        // Wine registers .wri with a class that has no description at all.
        {"letter.wri", "WRI File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ShellTypeName(c.name).find_first_not_of(std::string(" \t\x01", 3)) == std::string::npos);
        EXPECT_EQ(Call({"TYPENAME", c.name}), c.expected);
    }
}

// The suffix travels with the call: the library's own comes from its string
// table, read where it starts; another caller's is used as given.
TEST(TypeName, TheFallbackAppendsTheSuffixItIsGiven) {
    const RegisteredType empty(".hvxsuffix", "");
    struct Case {
        const char* name;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"archive.hvxsuffix", " File", "HVXSUFFIX File"},
        {"archive.hvxsuffix", " Datei", "HVXSUFFIX Datei"},
        {"archive.hvxsuffix", "", "HVXSUFFIX"},
        {"letter.wri", "  Document", "WRI  Document"},
        {"C:\\old.dir\\readme.hvxsuffix", " File", "HVXSUFFIX File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with \"" + c.suffix + "\"");
        EXPECT_EQ(FileTypeName(c.name, c.suffix), c.expected);
    }
}

// ---- MAKETEMP ----

std::string TempFolder() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

DWORD FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return MAXDWORD;
    return data.nFileSizeLow;
}

// Entries of a folder other than "." and "..", or -1 when it cannot be listed.
int EntriesIn(const std::string& folder) {
    WIN32_FIND_DATAA entry{};
    const UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!search) return -1;
    int entries = 0;
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) ++entries;
    } while (FindNextFileA(search.get(), &entry));
    return entries;
}

class TempFiles {
public:
    TempFiles() = default;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() {
        for (const std::string& name : names_) DeleteFileA(name.c_str());
    }
    std::string Make(const std::string& prefix) {
        std::string name = Call({"MAKETEMP", prefix});
        if (!name.empty()) names_.push_back(name);
        return name;
    }

private:
    std::vector<std::string> names_;
};

TEST(MakeTemp, EachCallCreatesANewEmptyFileInTheTempFolder) {
    TempFiles made;
    const std::string folder = TempFolder();
    ASSERT_NE(folder, "");
    struct Case {
        const char* prefix;
        const char* nameStart;  // the system takes up to three characters
    };
    const Case cases[] = {{"hvx", "hvx"}, {"hvx", "hvx"}, {"", ""}, {"", ""}, {"halvorix", "hal"}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::string name = made.Make(c.prefix);
        ASSERT_NE(name, "");
        EXPECT_TRUE(EqualIgnoringCase(FolderOf(name), folder)) << name;
        EXPECT_EQ(BaseName(name).rfind(c.nameStart, 0), 0u) << name;
        EXPECT_EQ(FileSize(name), 0u);
        for (const std::string& earlier : names) EXPECT_FALSE(EqualIgnoringCase(name, earlier));
        names.push_back(name);
    }
}

// A prefix that cannot begin a file name in the folder makes no file, so no
// name is answered (Wine's GetTempFileNameA reports success for these).
TEST(MakeTemp, AnswersEmptyForAPrefixThatMakesNoFile) {
    ScratchFolder scratch("maketemp-prefix");
    const EnvironmentScope tmp("TMP", scratch.path());
    TempFiles made;
    for (const char* prefix : {"a\\b", "*", "x?y", "a<b", "\x01\x02"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(made.Make(prefix), "");
    }
    EXPECT_EQ(EntriesIn(scratch.path()), 0) << "a file appeared in the folder";
    const std::string name = made.Make("ok");
    EXPECT_TRUE(EqualIgnoringCase(FolderOf(name), scratch.path() + "\\")) << name;
}

// A prefix is the start of a name in the temporary folder: one holding a
// separator or a colon would lead the file out of it ("../" one folder up,
// "x:" into a stream of a file "x"), so it makes no file anywhere.
TEST(MakeTemp, APrefixWithASeparatorOrColonMakesNoFile) {
    ScratchFolder scratch("maketemp-out");
    const std::string temporary = scratch / "tmp";
    MakeDirectory(temporary);
    const EnvironmentScope tmp("TMP", temporary);
    TempFiles made;
    for (const char* prefix : {"../", "..\\", "a/b", "/", "x:", ":", "ab:"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(made.Make(prefix), "");
    }
    EXPECT_EQ(EntriesIn(scratch.path()), 1) << "a file appeared beside the temporary folder";
    EXPECT_EQ(EntriesIn(temporary), 0) << "a file appeared in the temporary folder";
    // Dots alone stay within the name.
    const std::string name = made.Make("..");
    EXPECT_TRUE(EqualIgnoringCase(FolderOf(name), temporary + "\\")) << name;
}

// GetTempPathA reads TMP first, then TEMP.
TEST(MakeTemp, FollowsTmpAndAnswersEmptyWhenItsFolderIsMissing) {
    ScratchFolder scratch("maketemp");
    TempFiles made;
    {
        const EnvironmentScope tmp("TMP", scratch.path());
        const std::string name = made.Make("hvx");
        EXPECT_TRUE(EqualIgnoringCase(FolderOf(name), scratch.path() + "\\")) << name;
        EXPECT_EQ(FileSize(name), 0u);
    }
    for (const std::string& missing :
         {scratch / "missing", scratch / "missing\\deeper", std::string("M:\\")}) {
        SCOPED_TRACE(missing);
        const EnvironmentScope tmp("TMP", missing);
        EXPECT_EQ(made.Make("hvx"), "");
    }
    EXPECT_FALSE(PathExists(scratch / "missing"));
}

// The name GetTempFileNameA makes, up to 14 characters, must fit behind the
// folder within MAX_PATH: folders of up to 246 characters, the final
// backslash included, serve; a longer one makes no file. (Wine's
// GetTempFileNameA itself makes names past MAX_PATH.) A name longer than the
// 255 characters an answer holds would reach the script cut, naming no file:
// that file is deleted again and the answer is empty. Wine writes the unique
// number in 1 to 4 hexadecimal digits, Windows in 4, so near the limit either
// outcome is sound, and only the one file behind a full answer may be left.
TEST(MakeTemp, AnswersOnlyNamesThatFitAndLeavesNoFileBehindOthers) {
    ScratchFolder scratch("maketemp-long");
    TempFiles made;
    enum class Expect { Name, Empty, Either };
    struct Case {
        std::size_t length;  // of the folder with its final backslash
        const char* prefix;
        Expect expect;
    };
    const Case cases[] = {
        {243, "hvx", Expect::Name},   {244, "hvx", Expect::Name},  // at most 255 characters in all
        {245, "hvx", Expect::Either}, {246, "hvx", Expect::Either},
        {246, "", Expect::Name},      // at most 8 characters behind the folder
        {247, "hvx", Expect::Empty},  {250, "", Expect::Empty},      // no file is made at all
    };
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " \"" + c.prefix + "\"");
        // The folder as TMP names it, without the final backslash; a new one for each case.
        const std::string stem = scratch / std::to_string(folderNumber++);
        const std::string folder = stem + std::string(c.length - 1 - stem.size(), 'l');
        ASSERT_EQ(folder.size() + 1, c.length);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + std::wstring(folder.begin(), folder.end())).c_str(), nullptr));
        const EnvironmentScope tmp("TMP", folder);
        const std::string name = made.Make(c.prefix);
        if (name.empty()) {
            EXPECT_NE(c.expect, Expect::Name);
            EXPECT_EQ(EntriesIn(folder), 0) << "a file was left in the folder";
        } else {
            EXPECT_NE(c.expect, Expect::Empty) << name;
            EXPECT_EQ(name.rfind(folder + "\\" + c.prefix, 0), 0u) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << "a cut name: " << name;
            EXPECT_EQ(FileSize(name), 0u) << "the answer names no file: " << name;
            EXPECT_EQ(EntriesIn(folder), 1);
        }
    }
}

}  // namespace
}  // namespace halvorix::test
