// Times SHRED against the bound of its own Windows calls, in one process:
//   shred_bench make FILE BYTES       writes the sample file (flushed) and ends
//   shred_bench time FILE BYTES ROUNDS  per round: SHRED with passes "1" of a
//                                     fresh sample, then the bound (two passes
//                                     of 4096-byte writes, each flushed, then
//                                     the delete) on a fresh sample; prints
//                                     "shred SECONDS" and "bound SECONDS" lines.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "host/HostCall.h"

namespace {

constexpr DWORD kSampleBlock = 1 << 20;
constexpr DWORD kShredBlock = 4096;

// The same bytes for every sample, so each contender starts from one file.
void MakeSample(const std::string& path, unsigned long long bytes) {
    halvorix::UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fprintf(stderr, "cannot create %s (%lu)\n", path.c_str(), GetLastError());
        std::exit(1);
    }
    std::vector<unsigned char> block(kSampleBlock);
    for (DWORD i = 0; i < kSampleBlock; ++i) block[i] = static_cast<unsigned char>(i * 31 + 7);
    for (unsigned long long done = 0; done < bytes;) {
        const DWORD part = static_cast<DWORD>(std::min<unsigned long long>(kSampleBlock, bytes - done));
        DWORD written = 0;
        WriteFile(file.get(), block.data(), part, &written, nullptr);
        done += part;
    }
    FlushFileBuffers(file.get());
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// What SHRED with one pair of passes must do at the least.
void Bound(const std::string& path, unsigned long long bytes) {
    {
        halvorix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::vector<unsigned char> block(kShredBlock);
        for (const unsigned char value : {0x3E, 0xC1}) {
            std::fill(block.begin(), block.end(), value);
            SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
            DWORD written = 0;
            for (unsigned long long i = 0; i < bytes / kShredBlock; ++i) {
                WriteFile(file.get(), block.data(), kShredBlock, &written, nullptr);
            }
            if (bytes % kShredBlock) WriteFile(file.get(), block.data(), bytes % kShredBlock, &written, nullptr);
            FlushFileBuffers(file.get());
        }
    }
    DeleteFileA(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: shred_bench make|time FILE BYTES [ROUNDS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const unsigned long long bytes = std::strtoull(argv[3], nullptr, 10);
    if (mode == "make") {
        MakeSample(path, bytes);
        return 0;
    }
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    halvorix::host::Extension library(halvorix::host::ProgramFolder() + "Halvorix.dll");
    if (!library.loaded()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 3;
    }
    library.Initialise();
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER start, end;
        MakeSample(path, bytes);
        QueryPerformanceCounter(&start);
        library.Call({"SHRED", path, "1"});
        QueryPerformanceCounter(&end);
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "SHRED left %s in place\n", path.c_str());
            return 1;
        }
        std::printf("shred %.4f\n", Seconds(start, end));

        MakeSample(path, bytes);
        QueryPerformanceCounter(&start);
        Bound(path, bytes);
        QueryPerformanceCounter(&end);
        std::printf("bound %.4f\n", Seconds(start, end));
        std::fflush(stdout);
    }
    return 0;
}
