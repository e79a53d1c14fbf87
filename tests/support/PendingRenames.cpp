#include "tests/support/PendingRenames.h"

#include <stdexcept>
#include <string>

namespace halvorix::test {
namespace {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenamesValue[] = "PendingFileRenameOperations";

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

}  // namespace

PendingRenamesKeeper::PendingRenamesKeeper() : key_(OpenSessionManager()), found_(ReadPendingRenames(key_.get())) {}

void PendingRenamesKeeper::Reset() const { WritePendingRenames(key_.get(), found_); }

PendingRenames PendingRenamesKeeper::Current() const { return ReadPendingRenames(key_.get()); }

}  // namespace halvorix::test
