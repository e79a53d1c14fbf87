#pragma once
// Memory at the edge of what can be read: blocks that end where an
// unreadable page begins, and the test whether an answer can be read.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace halvorix::hostile {

// Two pages: the block ends at the end of the first; the second cannot be read.
class GuardPages {
public:
    GuardPages();
    GuardPages(const GuardPages&) = delete;
    GuardPages& operator=(const GuardPages&) = delete;
    ~GuardPages();

    // The texts, each with its NUL, laid out to end exactly at the guard page;
    // null when they do not fit one page.
    const char* Place(const std::vector<std::string>& texts);

private:
    char* base_ = nullptr;
    DWORD page_ = 4096;
};

// True when p lies in committed readable memory; readableBytes: how many
// bytes from p on can be read.
bool Readable(const char* p, std::size_t* readableBytes);

}  // namespace halvorix::hostile
