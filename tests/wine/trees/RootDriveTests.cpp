// DIRSIZE and DELTREE on a drive root. W: is a drive of these tests' own
// (BUILD/wine/rootdrive-NAME): DELTREE may empty it, but the folder behind it
// must stay (under Wine RemoveDirectoryA on a drive root would remove it).
// The test runs as the NT family and as the 9x family, whose walk makes the
// ANSI calls.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/wine/trees/TreeFixture.h"

namespace halvorix::test {
namespace {

using Listing = std::vector<std::string>;

constexpr char kDrive[] = "W:";
constexpr char kRoot[] = "W:\\";
constexpr char kElsewhere[] = "C:\\";

constexpr TreeEntry kRootContents[] = {
    {"a.bin", 10, kReadOnly},      {"h.bin", 20, kHidden | kSystem}, {"sub\\", 0, kReadOnly},
    {"sub\\b.bin", 30, 0},         {"sub\\deeper\\", 0, kHidden},    {"sub\\deeper\\c.bin", 40, kSystem},
};
const Listing kAllOfIt = {"a.bin", "h.bin", "sub\\", "sub\\b.bin", "sub\\deeper\\", "sub\\deeper\\c.bin"};

bool RootFolderStays() {
    const DWORD attributes = GetFileAttributesA(kRoot);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RefillRoot() {
    for (const std::string& entry : ListTree(kDrive)) {
        if (entry.find('\\') == entry.size() - 1 || entry.find('\\') == std::string::npos) {
            RemoveTree(std::string(kRoot) + entry);
        }
    }
    ASSERT_EQ(ListTree(kDrive), Listing{});
    BuildTree(kDrive, kRootContents);
    ASSERT_EQ(ListTree(kDrive), kAllOfIt);
}

// W: is one drive for every program of the prefix, and the runs as each
// family may overlap: one at a time, through a lock the prefix's processes
// share.
class DriveTaken {
public:
    DriveTaken() : lock_(CreateMutexA(nullptr, FALSE, "halvorix-tests-root-drive-W")) {
        if (!lock_) throw std::runtime_error("cannot make the lock of W:");
        constexpr DWORD kLongestOtherRun = 120000;
        const DWORD waited = WaitForSingleObject(lock_.get(), kLongestOtherRun);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) throw std::runtime_error("W: stays taken");
    }
    DriveTaken(const DriveTaken&) = delete;
    DriveTaken& operator=(const DriveTaken&) = delete;
    ~DriveTaken() { ReleaseMutex(lock_.get()); }

private:
    UniqueHandle lock_;
};

struct RootForm {
    const char* path;
    const char* currentDirectory;
    bool listsRoot;  // else it lists nothing, and everything stays
};

// One test, since W: is one drive: the forms of DELTREE, then DIRSIZE and
// DELTREE with the drive's current directory below its root.
TEST(RootDrive, IsListedFromItsRootAndNeverRemoved) {
    const DriveTaken drive;
    ASSERT_TRUE(RootFolderStays()) << "the test prefix has no drive W:";
    // The current directory is kept off W: where the form allows, since
    // Wine cannot remove a process's current directory: a root that is one
    // would stay whatever DELTREE did.
    constexpr RootForm kForms[] = {
        {"W:", kElsewhere, true},
        {"w:", kElsewhere, true},
        {"W:\\", kElsewhere, true},
        {"W:/", kElsewhere, true},
        {"W:\\\\", kElsewhere, true},
        {"W:\\.", kElsewhere, true},
        {"W:.", kElsewhere, true},
        {"W:\\sub\\..", kElsewhere, true},
        {"W:\\sub\\..\\", kElsewhere, true},
        {"\\\\?\\W:\\", kElsewhere, true},
        {"\\\\.\\W:\\", kElsewhere, true},
        {"\\??\\W:\\", kElsewhere, true},
        {"\\??\\W:\\\\", kElsewhere, true},
        {"W:", kRoot, true},
        {"\\", kRoot, true},
        {"\\.", kRoot, true},
        {".", kRoot, true},
        {".\\", kRoot, true},
        // Wine lists nothing for "\\*" and "/\*".
        {"\\\\", kRoot, false},
        {"/", kRoot, false},
    };
    for (const RootForm& form : kForms) {
        RefillRoot();
        {
            const CurrentDirectoryScope current(form.currentDirectory);
            EXPECT_EQ(Call({"DELTREE", form.path}), "") << '"' << form.path << '"';
        }
        ASSERT_TRUE(RootFolderStays()) << '"' << form.path << "\" removed the drive's folder";
        EXPECT_EQ(ListTree(kDrive), form.listsRoot ? Listing{} : kAllOfIt) << '"' << form.path << '"';
    }

    // With the drive's current directory below its root, "W:" still means the root.
    RefillRoot();
    {
        const CurrentDirectoryScope below("W:\\sub\\deeper");
        for (const char* path : {"W:", "W:\\", "W:\\\\", "\\", "W:\\.", "\\."}) {
            EXPECT_EQ(Call({"DIRSIZE", path}), "100") << '"' << path << '"';
        }
        EXPECT_EQ(Call({"DIRSIZE", "W:", "format"}), "100 B");
        EXPECT_EQ(Call({"DIRSIZE", "."}), "40");
        EXPECT_EQ(Call({"DIRSIZE", "W:."}), "40");
    }
    {
        // Deleted as far as the entries allow: the held file and its folder
        // stay. (The current directory itself could not go.)
        const UniqueHandle held = HoldExclusively("W:\\sub\\b.bin");
        const CurrentDirectoryScope below("W:\\sub");
        EXPECT_EQ(Call({"DELTREE", kDrive}), "");
    }
    ASSERT_TRUE(RootFolderStays());
    EXPECT_EQ(ListTree(kDrive), (Listing{"sub\\", "sub\\b.bin"}));
    EXPECT_EQ(Call({"DELTREE", "W:\\sub"}), "1");
    EXPECT_EQ(ListTree(kDrive), Listing{});
}

}  // namespace
}  // namespace halvorix::test
