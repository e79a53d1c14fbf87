#pragma once
// The prefix's list of deletions and renames pending for the next restart
// (PendingFileRenameOperations), read and put back by tests that make
// DELONREBOOT requests on the NT family.
#include <windows.h>

#include <vector>

#include "base/WinResource.h"

namespace halvorix::test {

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

// Keeps the pending renames as found and puts them back when it goes.
class PendingRenamesKeeper {
public:
    PendingRenamesKeeper();
    PendingRenamesKeeper(const PendingRenamesKeeper&) = delete;
    PendingRenamesKeeper& operator=(const PendingRenamesKeeper&) = delete;
    ~PendingRenamesKeeper() { Reset(); }

    void Reset() const;
    PendingRenames Current() const;
    const PendingRenames& found() const { return found_; }

private:
    UniqueKey key_;
    PendingRenames found_;
};

}  // namespace halvorix::test
