// MAKEDUMMY against plain 1 MiB WriteFile calls of zeros to a new file, in
// one Wine process. Write speed drifts from second to second on a shared
// machine, so every round sets one MAKEDUMMY between two zero writes and
// compares it with their mean; the goal is judged on the median of those
// paired ratios. Beside it the same pairing of this thread's processor time
// (user and kernel): on a busy machine the wall time also holds the waits
// for a processor, which fall on either side at random. Beside them the
// same zeros written by two threads in turn, with no filling, paired the
// same way: what MAKEDUMMY's two writers cost by themselves, the most they
// can reach. With the byte generator's kernels alone and one WriteFile per
// byte for scale.
//   dummy_bench FOLDER BYTES ROUNDS
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "portable/ByteGenerator.h"
#include "host/HostCall.h"

namespace {

constexpr DWORD kZeroBlock = 1 << 20;
constexpr DWORD kByteWriteSample = 1 << 20;
constexpr double kGoal = 0.97;
constexpr double kMiB = 1024.0 * 1024.0;

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Processor time of this thread, user and kernel, in seconds.
double ThreadSeconds() {
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
    const auto seconds = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Wall and processor time of one timed call.
struct Timing {
    double wall;
    double processor;
};
class Stopwatch {
public:
    Timing Elapsed() const { return {Now() - wall_, ThreadSeconds() - processor_}; }

private:
    double wall_ = Now();
    double processor_ = ThreadSeconds();
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Made as MAKEDUMMY makes its file, with CREATE_NEW: under Wine on ext4 the
// same writes to a file made with CREATE_ALWAYS took half as long again.
halvorix::UniqueHandle NewFile(const std::string& path) {
    halvorix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fprintf(stderr, "cannot create %s (%lu)\n", path.c_str(), GetLastError());
        std::exit(1);
    }
    return file;
}

void ExpectSize(const std::string& path, unsigned long long bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const unsigned long long size =
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)
            ? (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
            : 0;
    if (size != bytes) {
        std::fprintf(stderr, "%s holds %llu bytes, not %llu\n", path.c_str(), size, bytes);
        std::exit(1);
    }
}

Timing Zeros(const std::string& path, unsigned long long bytes) {
    const std::vector<unsigned char> block(kZeroBlock, 0);
    const Stopwatch watch;
    {
        const halvorix::UniqueHandle file = NewFile(path);
        for (unsigned long long done = 0; done < bytes; done += kZeroBlock) {
            const auto part = static_cast<DWORD>(std::min<unsigned long long>(kZeroBlock, bytes - done));
            DWORD written = 0;
            WriteFile(file.get(), block.data(), part, &written, nullptr);
        }
    }
    const Timing timing = watch.Elapsed();
    ExpectSize(path, bytes);
    DeleteFileA(path.c_str());
    return timing;
}

// Two threads take the blocks in turn, each waiting for the other's write
// to end by spinning, as MAKEDUMMY's writers do.
struct Turns {
    HANDLE file;
    unsigned long long bytes;
    const unsigned char* zeros;
    std::atomic<unsigned long long> turn{0};
};

void TakeTurns(Turns& turns, unsigned long long first) {
    for (unsigned long long block = first; block * kZeroBlock < turns.bytes; block += 2) {
        while (turns.turn.load(std::memory_order_acquire) != block) YieldProcessor();
        const auto part =
            static_cast<DWORD>(std::min<unsigned long long>(kZeroBlock, turns.bytes - block * kZeroBlock));
        DWORD written = 0;
        WriteFile(turns.file, turns.zeros, part, &written, nullptr);
        turns.turn.store(block + 1, std::memory_order_release);
    }
}

DWORD WINAPI SecondTurns(LPVOID parameter) {
    TakeTurns(*static_cast<Turns*>(parameter), 1);
    return 0;
}

Timing ZerosInTurns(const std::string& path, unsigned long long bytes) {
    const std::vector<unsigned char> block(kZeroBlock, 0);
    const Stopwatch watch;
    {
        const halvorix::UniqueHandle file = NewFile(path);
        Turns turns{file.get(), bytes, block.data()};
        DWORD id = 0;
        const halvorix::UniqueHandle second(CreateThread(nullptr, 0, &SecondTurns, &turns, 0, &id));
        if (!second) {
            std::fprintf(stderr, "cannot start a thread (%lu)\n", GetLastError());
            std::exit(1);
        }
        TakeTurns(turns, 0);
        WaitForSingleObject(second.get(), INFINITE);
    }
    const Timing timing = watch.Elapsed();
    ExpectSize(path, bytes);
    DeleteFileA(path.c_str());
    return timing;
}

Timing MakeDummy(halvorix::host::Extension& library, const std::string& path, unsigned long long bytes) {
    const std::string count = std::to_string(bytes);
    const Stopwatch watch;
    const std::string answer = library.Call({"MAKEDUMMY", path, count});
    const Timing timing = watch.Elapsed();
    if (answer != count) {
        std::fprintf(stderr, "MAKEDUMMY answered \"%s\"\n", answer.c_str());
        std::exit(1);
    }
    ExpectSize(path, bytes);
    DeleteFileA(path.c_str());
    return timing;
}

// The write pattern of one request per byte, on a small sample.
double OneWritePerByte(const std::string& path) {
    const unsigned char byte = 0;
    const double start = Now();
    {
        const halvorix::UniqueHandle file = NewFile(path);
        for (DWORD i = 0; i < kByteWriteSample; ++i) {
            DWORD written = 0;
            WriteFile(file.get(), &byte, 1, &written, nullptr);
        }
    }
    const double seconds = Now() - start;
    DeleteFileA(path.c_str());
    return seconds;
}

// A kernel alone into a 1 MiB buffer, as MAKEDUMMY fills it (one stream, its
// columns set up once): best of rounds.
double KernelSeconds(const halvorix::DummyFillKernel& kernel, unsigned long long bytes, int rounds) {
    std::vector<std::uint8_t> block(kZeroBlock);
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double start = Now();
        halvorix::DummyByteStream stream(12345, 0, bytes, kernel);
        for (unsigned long long done = 0; done < bytes; done += kZeroBlock) {
            stream.Fill(block.data(), static_cast<std::size_t>(std::min<unsigned long long>(kZeroBlock, bytes - done)));
        }
        best = std::min(best, Now() - start);
    }
    return best;
}

void Row(const char* what, double seconds, double mib) {
    std::printf("  %-48s %9.3f %10.0f\n", what, seconds, mib / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: dummy_bench FOLDER BYTES ROUNDS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
    const int rounds = std::max(1, std::atoi(argv[3]));
    halvorix::host::Extension library(halvorix::host::ProgramFolder() + "Halvorix.dll");
    if (!library.loaded()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 3;
    }
    library.Initialise();

    const std::string zeroPath = folder + "\\zeros.bin";
    const std::string dummyPath = folder + "\\dummy.bin";
    std::vector<double> zeros, dummies, ratios, processorRatios, turnRatios;
    for (int round = 0; round < rounds; ++round) {
        const Timing before = Zeros(zeroPath, bytes);
        const Timing dummy = MakeDummy(library, dummyPath, bytes);
        const Timing after = Zeros(zeroPath, bytes);
        const Timing inTurns = ZerosInTurns(zeroPath, bytes);
        const Timing last = Zeros(zeroPath, bytes);
        zeros.push_back(before.wall);
        zeros.push_back(after.wall);
        dummies.push_back(dummy.wall);
        ratios.push_back((before.wall + after.wall) / 2 / dummy.wall);
        processorRatios.push_back((before.processor + after.processor) / 2 / dummy.processor);
        turnRatios.push_back((after.wall + last.wall) / 2 / inTurns.wall);
    }
    std::vector<double> byteWrites;
    for (int round = 0; round < 3; ++round) byteWrites.push_back(OneWritePerByte(folder + "\\bytes.bin"));

    const double mib = static_cast<double>(bytes) / kMiB;
    const double zeroSeconds = Median(zeros);
    const double dummySeconds = Median(dummies);
    std::printf("MAKEDUMMY of %.0f MiB against 1 MiB WriteFile calls of zeros, medians of %d rounds\n", mib, rounds);
    std::printf("  %-48s %9s %10s\n", "", "seconds", "MiB/s");
    Row("Halvorix MAKEDUMMY (FuncProc, in process)", dummySeconds, mib);
    Row("zeros, 1 MiB WriteFile calls, same process", zeroSeconds, mib);
    for (const halvorix::DummyFillKernel& kernel : halvorix::DummyFillKernels()) {
        if (!kernel.supported()) continue;
        const bool selected = &kernel == &halvorix::SelectedDummyFillKernel();
        const std::string what = std::string("generator alone, kernel \"") + kernel.name + "\"" +
                                 (selected ? " (in use)" : "");
        Row(what.c_str(), KernelSeconds(kernel, bytes, selected ? 5 : 1), mib);
    }
    Row("one WriteFile per byte (1 MiB sample, scaled)", Median(byteWrites) * mib, mib);
    std::sort(ratios.begin(), ratios.end());
    const double ratio = Median(ratios);
    std::printf("MAKEDUMMY throughput against the zeros around it: median %.0f%% (rounds from %.0f%% to %.0f%%)\n",
                100 * ratio, 100 * ratios.front(), 100 * ratios.back());
    std::sort(processorRatios.begin(), processorRatios.end());
    std::printf("processor time of the zeros around it against MAKEDUMMY's: median %.0f%% (rounds from %.0f%% to "
                "%.0f%%)\n",
                100 * Median(processorRatios), 100 * processorRatios.front(), 100 * processorRatios.back());
    std::sort(turnRatios.begin(), turnRatios.end());
    std::printf(
        "two threads writing the zeros in turn against the zeros around them: median %.0f%% (rounds from "
        "%.0f%% to %.0f%%)\n",
        100 * Median(turnRatios), 100 * turnRatios.front(), 100 * turnRatios.back());
    std::printf("goal at least %.0f%% of the zeros' throughput: %s (%.0f%%)\n", 100 * kGoal,
                ratio >= kGoal ? "met" : "NOT met", 100 * ratio);
    return 0;
}
