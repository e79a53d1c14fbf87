// The CRC32 keyword as scripts call it: file contents to checksum text,
// unopenable names, the read block boundaries, share modes and large
// files, against zlib's crc32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/WinResource.h"
#include "tests/support/LibraryCopy.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestThread.h"

namespace halvorix::test {
namespace {

constexpr std::size_t kReadBlock = 65521;

std::string Crc(const std::string& path, const std::string& option = "") { return Call({"CRC32", path, option}); }

std::uint32_t ZlibCrc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string HexAnswer(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(crc));
    return text;
}

std::string IntAnswer(std::uint32_t crc) { return std::to_string(static_cast<std::int32_t>(crc)); }

std::string PatternBytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

// The short inputs were found by trying four- and five-letter words until
// the checksum had the wanted number of digits.
TEST(Crc32Keyword, AnswersHexadecimalWithSixDigitsAtLeastOrSignedDecimalForInt) {
    ScratchFolder folder("crc-answers");
    struct Case {
        const char* what;
        std::string content;
        std::string option;
        std::string expected;
    };
    const Case cases[] = {
        {"check input", "123456789", "", "CBF43926"},
        {"check input, INT", "123456789", "INT", "-873187034"},
        {"lower-case option", "123456789", "int", "CBF43926"},
        {"mixed-case option", "123456789", "Int", "CBF43926"},
        {"space before INT", "123456789", " INT", "CBF43926"},
        {"space after INT", "123456789", "INT ", "CBF43926"},
        {"another word", "123456789", "HEX", "CBF43926"},
        {"empty file", "", "", "000000"},
        {"empty file, INT", "", "INT", "0"},
        {"five digits", "anly", "", "064463"},
        {"five digits, INT", "anly", "INT", "410723"},
        {"four digits", "csrh", "", "00A3E6"},
        {"three digits", "awzym", "", "000319"},
        {"seven digits", "aabr", "", "20BF758"},
        {"below 2^31, INT", "aabr", "INT", "34338648"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = folder / ("case" + std::to_string(index++));
        WriteFileBytes(path, c.content);
        EXPECT_EQ(Crc(path, c.option), c.expected) << c.what;
        // The table's own figures, against zlib.
        EXPECT_EQ(c.option == "INT" ? IntAnswer(ZlibCrc(c.content)) : HexAnswer(ZlibCrc(c.content)), c.expected)
            << c.what;
    }
}

TEST(Crc32Keyword, NamesThatCannotBeOpenedAnswerAsAnEmptyFile) {
    ScratchFolder folder("crc-unopenable");
    MakeDirectory(folder / "sub");
    const std::string names[] = {
        folder / "missing.txt",
        folder / "no-such-folder\\file.txt",
        folder / "sub",     // a directory
        folder.path(),      // the scratch folder itself
        "",                 // no name at all
        "M:\\file.txt",     // a CD drive without a disk
        "S:\\*",            // a wildcard
    };
    for (const std::string& name : names) {
        EXPECT_EQ(Crc(name), "000000") << "\"" << name << "\"";
        EXPECT_EQ(Crc(name, "INT"), "0") << "\"" << name << "\"";
    }
}

// A pipe whose writer never writes would hold a read, and the host, for
// ever; like a serial port or a console it is no file on a disk, so it is
// not read at all. If the call does hang, the test's own write ends it.
TEST(Crc32Keyword, NamesOfDevicesAndPipesAreNotRead) {
    const std::string pipeName = "\\\\.\\pipe\\halvorix-crc-" + std::to_string(GetCurrentProcessId());
    UniqueHandle server(CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                         4096, 0, nullptr));
    ASSERT_TRUE(server);
    std::string answer = "no answer";
    UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(done);
    TestThread caller([&] {
        answer = Crc(pipeName);
        SetEvent(done.get());
    });
    const bool answered = WaitForSingleObject(done.get(), 20000) == WAIT_OBJECT_0;
    if (!answered) {
        DWORD written = 0;
        WriteFile(server.get(), "x", 1, &written, nullptr);
        server.reset();
    }
    caller.Join();
    EXPECT_TRUE(answered) << "CRC32 of a silent pipe did not return";
    EXPECT_EQ(answer, "000000");
    EXPECT_EQ(Crc("NUL"), "000000");
}

TEST(Crc32Keyword, AFailedOpenDoesNotChangeTheNextCall) {
    ScratchFolder folder("crc-sequence");
    WriteFileBytes(folder / "check.txt", "123456789");
    WriteFileBytes(folder / "other.txt", "anly");
    EXPECT_EQ(Crc(folder / "missing.txt"), "000000");
    EXPECT_EQ(Crc(folder / "check.txt"), "CBF43926");
    EXPECT_EQ(Crc(folder / "missing.txt"), "000000");
    EXPECT_EQ(Crc(folder / "other.txt"), "064463");
    EXPECT_EQ(Crc(folder / "check.txt", "INT"), "-873187034");
}

// One block and one byte takes a full read, a read of one byte, and a read
// of nothing; the others sit on either side of the block boundaries.
TEST(Crc32Keyword, FilesAroundTheReadBlockSize) {
    ScratchFolder folder("crc-blocks");
    const std::size_t sizes[] = {1,
                                 15,
                                 255,
                                 kReadBlock - 1,
                                 kReadBlock,
                                 kReadBlock + 1,
                                 2 * kReadBlock - 1,
                                 2 * kReadBlock,
                                 2 * kReadBlock + 1,
                                 (std::size_t{1} << 20) + 3};
    for (const std::size_t size : sizes) {
        const std::string content = PatternBytes(size, static_cast<std::uint32_t>(size));
        const std::string path = folder / ("size" + std::to_string(size));
        WriteFileBytes(path, content);
        EXPECT_EQ(Crc(path), HexAnswer(ZlibCrc(content))) << size << " bytes";
        EXPECT_EQ(Crc(path, "INT"), IntAnswer(ZlibCrc(content))) << size << " bytes";
    }
}

// The checksum opens with reading and writing shared and nothing else, so
// it coexists with other handles exactly when their access and sharing
// allow a shared reader.
TEST(Crc32Keyword, FilesHeldOpenByOthers) {
    ScratchFolder folder("crc-held");
    const std::string path = folder / "held.txt";
    WriteFileBytes(path, "123456789");
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        std::string expected;
    };
    const Case cases[] = {
        {"writer sharing reading and writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, "CBF43926"},
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, "CBF43926"},
        {"reader and writer sharing reading", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, "CBF43926"},
        {"writer sharing writing only", GENERIC_WRITE, FILE_SHARE_WRITE, "000000"},
        {"reader sharing nothing", GENERIC_READ, 0, "000000"},
        {"deleter sharing everything", GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         "000000"},
    };
    for (const Case& c : cases) {
        UniqueHandle holder(CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        ASSERT_TRUE(holder) << c.what << ": error " << GetLastError();
        EXPECT_EQ(Crc(path), c.expected) << c.what;
    }
    EXPECT_EQ(Crc(path), "CBF43926") << "after every holder closed";
}

TEST(Crc32Keyword, ChecksumsWhatAWriterHasWrittenSoFar) {
    ScratchFolder folder("crc-growing");
    const std::string path = folder / "growing.txt";
    UniqueHandle writer(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(Crc(path), "000000");
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.get(), "1234", 4, &written, nullptr));
    EXPECT_EQ(Crc(path), HexAnswer(ZlibCrc("1234")));
    ASSERT_TRUE(WriteFile(writer.get(), "56789", 5, &written, nullptr));
    EXPECT_EQ(Crc(path), "CBF43926");
}

// CreateFileA as Windows has it: a name of MAX_PATH characters or more, one
// without room for its NUL, is refused, and so is a short relative name
// whose full form is that long. (Wine 8 still opens a name of exactly
// MAX_PATH characters, and any short name below a deep current folder.)
HANDLE(WINAPI* g_realCreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;

bool FullFormFitsMaxPath(LPCSTR name) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) == 0) return false;
    wchar_t full[4 * MAX_PATH];
    const DWORD length = GetFullPathNameW(wide, 4 * MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH;
}

HANDLE WINAPI CreateFileAWithinMaxPath(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (std::strlen(name) >= MAX_PATH || !FullFormFitsMaxPath(name)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFileA(name, access, share, security, disposition, flags, templateFile);
}

host::Extension& MaxPathEnforcingLibrary() {
    static const std::unique_ptr<LibraryCopy> library = [] {
        auto copy = std::make_unique<LibraryCopy>("Halvorix.dll", "HalvorixMaxPath.dll");
        g_realCreateFileA = copy->PatchKernel32("CreateFileA", &CreateFileAWithinMaxPath);
        return copy;
    }();
    return library->extension();
}

// Names are padded with ".\" steps to the exact length; the file is the
// same one each time. Past MAX_PATH the NT family reads through the wide
// form of the name, which the ANSI calls would refuse although its full form
// is short. The 9x family has only the ANSI calls, and a name they refuse
// answers as a file that cannot be opened, on Wine as on Windows: the table
// runs on the library as loaded and on a copy whose CreateFileA keeps the
// limit as Windows does.
TEST(Crc32Keyword, NamesOfMaxPathCharactersOrMore) {
    const bool nineX = Persona() == "win98";
    ScratchFolder folder("crc-long");
    WriteFileBytes(folder / "f", "123456789");
    WriteFileBytes(folder / "fg", "123456789");
    struct Case {
        std::size_t length;
        const char* expected;
        const char* expectedOnNineX;
    };
    const Case cases[] = {{MAX_PATH - 2, "CBF43926", "CBF43926"},
                          {MAX_PATH - 1, "CBF43926", "CBF43926"},
                          {MAX_PATH, "CBF43926", "000000"},
                          {MAX_PATH + 1, "CBF43926", "000000"},
                          {400, "CBF43926", "000000"}};
    for (host::Extension* library : {&Library(), &MaxPathEnforcingLibrary()}) {
        SCOPED_TRACE(library == &Library() ? "the library as loaded" : "CreateFileA keeping MAX_PATH");
        for (const Case& c : cases) {
            const std::string base = folder.path() + "\\";
            const std::string file = (c.length - base.size()) % 2 == 1 ? "f" : "fg";
            std::string name = base;
            while (name.size() + file.size() < c.length) name += ".\\";
            name += file;
            ASSERT_EQ(name.size(), c.length);
            EXPECT_EQ(library->Call({"CRC32", name}), nineX ? c.expectedOnNineX : c.expected)
                << c.length << " characters";
            EXPECT_EQ(library->Call({"CRC32", name + "x"}), "000000") << c.length + 1 << " characters, missing";
        }
    }
    if (nineX) return;
    // A short relative name below a current folder so deep that the full
    // form reaches past MAX_PATH: the NT family goes through the wide form,
    // as the ANSI calls of Windows refuse it however short the text.
    std::string deep = folder.path();
    while (deep.size() < MAX_PATH - 20) {
        deep += "\\dddddddddd";
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
    }
    const std::string relative = "relative-name.txt";
    ASSERT_GE(deep.size() + 1 + relative.size(), std::size_t{MAX_PATH});
    const CurrentDirectoryScope below(deep);
    WriteFileBytes(relative, "123456789");
    for (host::Extension* library : {&Library(), &MaxPathEnforcingLibrary()}) {
        EXPECT_EQ(library->Call({"CRC32", relative}), "CBF43926")
            << (library == &Library() ? "the library as loaded" : "CreateFileA keeping MAX_PATH");
    }
}

// A few hundred MiB of generated bytes, with zlib computing the expected
// checksum while the file is written.
TEST(Crc32Keyword, LargeFileMatchesZlib) {
    ScratchFolder folder("crc-large");
    const std::string path = folder / "large.bin";
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    constexpr std::size_t kChunks = 300;
    constexpr std::size_t kOddTail = 12345;
    uLong expected = crc32(0, nullptr, 0);
    {
        UniqueHandle file(
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        std::string chunk = PatternBytes(kChunk, 1);
        for (std::size_t i = 0; i <= kChunks; ++i) {
            const std::size_t size = i < kChunks ? kChunk : kOddTail;
            chunk[i % size] = static_cast<char>(i);  // no two chunks alike
            expected = crc32(expected, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(size));
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.get(), chunk.data(), static_cast<DWORD>(size), &written, nullptr));
            ASSERT_EQ(written, size);
        }
    }
    EXPECT_EQ(Crc(path), HexAnswer(static_cast<std::uint32_t>(expected)));
    EXPECT_EQ(Crc(path, "INT"), IntAnswer(static_cast<std::uint32_t>(expected)));
}

}  // namespace
}  // namespace halvorix::test
