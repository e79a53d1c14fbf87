// DELONREBOOT called 100,000 times. Each accepted request appends to the
// system's list of pending renames (PendingFileRenameOperations), which the
// system rewrites whole on every request; left to grow, 100,000 requests
// would make each call slower than the last and leave a list of megabytes
// for the next restart. So the list is put back as the test found it every
// kRequestsBetweenResets requests, and once more at the end, on every path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/TestSupport.h"
#include "tests/wine/leaks/LeakRun.h"

namespace halvorix::test {
namespace {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenamesValue[] = "PendingFileRenameOperations";
constexpr int kRequestsBetweenResets = 64;

struct RegistryKeyTraits {
    using Value = HKEY;
    static Value Invalid() noexcept { return nullptr; }
    static bool IsValid(Value k) noexcept { return k != nullptr; }
    static void Close(Value k) noexcept { ::RegCloseKey(k); }
};
using UniqueKey = UniqueResource<RegistryKeyTraits>;

// The pending renames as stored: absent, or a type and its bytes.
struct PendingRenames {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    bool operator==(const PendingRenames&) const = default;
};

UniqueKey OpenSessionManager() {
    HKEY key = nullptr;
    const LONG status =
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot open the session manager key: " + std::to_string(status));
    return UniqueKey(key);
}

PendingRenames ReadPendingRenames(HKEY key) {
    PendingRenames renames;
    DWORD size = 0;
    LONG status = ::RegQueryValueExA(key, kPendingRenamesValue, nullptr, &renames.type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    renames.bytes.resize(size);
    status = ::RegQueryValueExA(key, kPendingRenamesValue, nullptr, &renames.type, renames.bytes.data(), &size);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot read the pending renames: " + std::to_string(status));
    renames.bytes.resize(size);
    renames.present = true;
    return renames;
}

void WritePendingRenames(HKEY key, const PendingRenames& renames) {
    if (!renames.present) {
        ::RegDeleteValueA(key, kPendingRenamesValue);
        return;
    }
    ::RegSetValueExA(key, kPendingRenamesValue, 0, renames.type, renames.bytes.data(),
                     static_cast<DWORD>(renames.bytes.size()));
}

// Keeps the pending renames as found and puts them back when it goes.
class PendingRenamesKeeper {
public:
    PendingRenamesKeeper() : key_(OpenSessionManager()), found_(ReadPendingRenames(key_.get())) {}
    PendingRenamesKeeper(const PendingRenamesKeeper&) = delete;
    PendingRenamesKeeper& operator=(const PendingRenamesKeeper&) = delete;
    ~PendingRenamesKeeper() { Reset(); }

    void Reset() const { WritePendingRenames(key_.get(), found_); }
    PendingRenames Current() const { return ReadPendingRenames(key_.get()); }
    const PendingRenames& found() const { return found_; }

private:
    UniqueKey key_;
    PendingRenames found_;
};

TEST(DelOnRebootLeak, ManyCallsKeepNothing) {
    ScratchFolder folder{"leaks-reboot"};
    const std::string doomed = folder / "doomed.txt";
    WriteFileBytes(doomed, "doomed");
    const PendingRenamesKeeper keeper;
    AnswerTally tally;
    int requests = 0;
    const auto step = [&](int call) {
        if (call % 8 == 7) {
            tally.Expect(Call({"DELONREBOOT", ""}), "", "empty path");
            return;
        }
        tally.Expect(Call({call % 7 == 6 ? "delonreboot" : "DELONREBOOT", doomed}), "1", "existing file");
        if (++requests % kRequestsBetweenResets == 0) keeper.Reset();
    };
    // The first request must show in the list, or the calls would test nothing.
    step(0);
    const PendingRenames afterOne = keeper.Current();
    EXPECT_TRUE(afterOne.present && afterOne.bytes.size() > keeper.found().bytes.size())
        << "the request did not reach PendingFileRenameOperations";
    keeper.Reset();
    const int calls = LeakCalls(kLeakCalls);
    const LeakRun run = RunLeakCalls(step, calls);
    ExpectNoLeak("DELONREBOOT", run, tally, calls);
    keeper.Reset();
    EXPECT_TRUE(keeper.Current() == keeper.found());
}

}  // namespace
}  // namespace halvorix::test
