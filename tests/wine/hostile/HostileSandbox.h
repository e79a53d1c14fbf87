#pragma once
// The hostile driver's folders: the fixtures the calls consume, put back
// before the calls that need them, and what the calls leave, removed.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace halvorix::hostile {

std::string CurrentDirectory();
// What a fixture file of that size holds.
std::string FixtureBytes(std::size_t size);
// The names in a folder, "." and ".." aside.
std::vector<std::string> Listing(const std::string& folder);
// The full form of a folder below the sandbox drive's root (never that root
// itself), without a final backslash; empty for any other.
std::string CheckedSandbox(const std::string& requested);

// The driver's folder: fixtures the calls consume and the driver puts back.
class Sandbox {
public:
    Sandbox(const std::string& folder, const std::string& mediumFolder)
        : folder_(folder), temp_(folder + "\\tmp"), medium_(mediumFolder) {}

    const std::string& folder() const { return folder_; }
    const std::string& temp() const { return temp_; }

    // Puts back what the calls consumed; the folder becomes the current directory.
    void Refresh();

    // The fixtures on the nearly full disk, as far as it has room: a sparse
    // file (whose passes need room), a small file and a tree.
    void RefreshMedium();

    // Removes what the calls created beyond the fixtures.
    void Cleanup();

    // Empties the temporary folder once MAKETEMP's files pile up.
    void TrimTemp();

private:
    static constexpr char kSparseFixture[] = "sparse.bin";
    static constexpr LONGLONG kSparseBytes = 256 * 1024;

    std::string folder_;
    std::string temp_;
    std::string medium_;  // the driver's folder on the full disk, ending in "\\"; empty: none
};

}  // namespace halvorix::hostile
