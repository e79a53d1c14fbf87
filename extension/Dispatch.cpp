#include "extension/Dispatch.h"

#include <windows.h>

#include <cstdint>
#include <iterator>

#include "base/AsciiText.h"
#include "drives/DriveInfo.h"
#include "extension/ExtensionInterface.h"
#include "files/DummyFile.h"
#include "files/FileCrc32.h"
#include "files/FileTimestamp.h"
#include "files/Names.h"
#include "files/OpenProbe.h"
#include "files/Shred.h"
#include "memory/MemoryStatus.h"
#include "memory/ProcessWorkingSet.h"
#include "portable/DateRules.h"
#include "portable/DigitConversion.h"
#include "portable/NumberConversion.h"
#include "portable/NumberText.h"
#include "trees/Trees.h"

namespace halvorix {
namespace {

std::string TruthText(bool value) { return value ? "1" : ""; }

// Option words match the whole upper-cased argument; nothing is trimmed.
bool IsOption(const std::string& argument, std::string_view word) { return UpperAscii(argument) == word; }

MemoryQuery MemoryQueryOf(const Platform& platform) { return MemoryQueryForVersion(platform.osMajorVersion); }

std::string ByteFigureText(std::uint64_t figure, const std::string& form, const Platform& platform) {
    const auto value = static_cast<std::int64_t>(figure);
    return IsOption(form, "FORMAT") ? SizeText(value, platform.numbers) : IntegerText(value);
}

std::string CountText(std::int64_t count, const std::string& form, const Platform& platform) {
    return IsOption(form, "FORMAT") ? SizeText(count, platform.numbers) : FloatingText(count, platform.numbers);
}

std::int32_t NumberOrDefault(const std::string& text, std::int32_t fallback) {
    return text.empty() ? fallback : ConvertNumber(text);
}

std::string DiskIn(const Arguments& a, LibraryState& library) {
    if (a[0].empty()) return {};
    return TruthText(DriveHasDisk(a[0][0], library.platform.diskFreeSpaceEx));
}

std::string DrvType(const Arguments& a, LibraryState&) {
    struct DriveKind {
        std::string_view word;
        unsigned driveType;
    };
    static constexpr DriveKind kKinds[] = {
        {"HDD", DRIVE_FIXED},   {"CD", DRIVE_CDROM},       {"REMOVABLE", DRIVE_REMOVABLE},
        {"RAM", DRIVE_RAMDISK}, {"NETWORK", DRIVE_REMOTE},
    };
    const std::string kind = UpperAscii(a[0]);
    for (const DriveKind& k : kKinds) {
        if (kind == k.word) return DriveLettersOfType(k.driveType);
    }
    return {};
}

std::string Shred(const Arguments& a, LibraryState& library) {
    const std::int32_t passes = NumberOrDefault(a[1], 1);
    ShredFile(a[0], passes, library.platform.files);
    return {};
}

std::string DelOnReboot(const Arguments& a, LibraryState& library) {
    return TruthText(DeleteOnReboot(a[0], library.platform.files));
}

std::string DelTreeKeyword(const Arguments& a, LibraryState& library) {
    return TruthText(DelTree(a[0], library.platform.files));
}

std::string DirSize(const Arguments& a, LibraryState& library) {
    return CountText(DirectoryTreeBytes(a[0], library.platform.files), a[1], library.platform);
}

// PAGEFILE, VIRMEM and PHYSMEM: the total, or with FREE the available
// figure, of one memory snapshot.
using MemoryFigure = std::uint64_t MemorySnapshot::*;
template <MemoryFigure Total, MemoryFigure Available>
std::string TotalOrFree(const Arguments& a, LibraryState& library) {
    const MemorySnapshot snapshot = TakeMemorySnapshot(MemoryQueryOf(library.platform));
    return ByteFigureText(snapshot.*(IsOption(a[0], "FREE") ? Available : Total), a[1], library.platform);
}

std::string SwapFile(const Arguments& a, LibraryState& library) {
    const MemoryQuery query = MemoryQueryOf(library.platform);
    if (IsOption(a[0], "LOAD")) return IntegerText(PageFileLoad(query));
    return CountText(static_cast<std::int64_t>(UsedPageFileBytes(query)), a[0], library.platform);
}

std::string MemLoad(const Arguments&, LibraryState& library) {
    return IntegerText(MemoryLoad(MemoryQueryOf(library.platform)));
}

std::string ProcessMem(const Arguments& a, LibraryState& library) {
    if (!library.platform.files.nt()) return {};
    const auto processId = static_cast<std::uint32_t>(ConvertNumber(a[0]));
    return CountText(ProcessWorkingSet(processId), a[1], library.platform);
}

std::string LongName(const Arguments& a, LibraryState& library) {
    return LongFileName(a[0], library.platform.longPathName);
}

std::string TypeName(const Arguments& a, LibraryState& library) {
    return FileTypeName(a[0], library.platform.TypeNameSuffix());
}

std::string MakeTemp(const Arguments& a, LibraryState&) { return MakeTempFile(a[0]); }

std::string MakeDummy(const Arguments& a, LibraryState& library) {
    const std::int64_t count = NumberOrDefault(a[1], 0);
    return IntegerText(MakeDummyFile(a[0], count, library.platform.files, library.randomState));
}

std::string Crc32(const Arguments& a, LibraryState& library) {
    constexpr int kCrcHexDigits = 6;
    const std::uint32_t crc = FileCrc32(a[0], library.platform.files);
    // The one option compared as given, without upper-casing.
    if (a[1] == "INT") return IntegerText(static_cast<std::int32_t>(crc));
    return HexadecimalText(crc, kCrcHexDigits);
}

std::string IsOpen(const Arguments& a, LibraryState& library) {
    return TruthText(IsFileOpen(a[0], library.platform.files));
}

std::string SetFileDt(const Arguments& a, LibraryState& library) {
    const CalendarDateTime when = MakeDateTime(ConvertDigits(a[1]), ConvertDigits(a[2]), ConvertDigits(a[3]),
                                               ConvertDigits(a[4]), ConvertDigits(a[5]), ConvertDigits(a[6]), 0);
    return IntegerText(SetFileTimestamp(a[0], PackFileDate(when), library.platform.files));
}

constexpr FunctionRow kFunctionTable[] = {
    {"DISKIN", 1, &DiskIn},
    {"DRVTYPE", 1, &DrvType},
    {"SHRED", 2, &Shred},
    {"DELONREBOOT", 1, &DelOnReboot},
    {"DELTREE", 1, &DelTreeKeyword},
    {"DIRSIZE", 2, &DirSize},
    {"PAGEFILE", 2, &TotalOrFree<&MemorySnapshot::totalPageFile, &MemorySnapshot::availPageFile>},
    {"VIRMEM", 2, &TotalOrFree<&MemorySnapshot::totalVirtual, &MemorySnapshot::availVirtual>},
    {"PHYSMEM", 2, &TotalOrFree<&MemorySnapshot::totalPhys, &MemorySnapshot::availPhys>},
    {"SWAPFILE", 1, &SwapFile},
    {"MEMLOAD", 0, &MemLoad},
    {"PROCESSMEM", 2, &ProcessMem},
    {"LONGNAME", 1, &LongName},
    {"TYPENAME", 1, &TypeName},
    {"MAKETEMP", 1, &MakeTemp},
    {"MAKEDUMMY", 2, &MakeDummy},
    {"CRC32", 2, &Crc32},
    {"ISOPEN", 1, &IsOpen},
    {"SETFILEDT", 7, &SetFileDt},
};

// Hosts learn the keywords from the interface header: the table answers
// exactly those.
consteval bool TableAnswersTheInterfaceKeywords() {
    if (std::size(kFunctionTable) != std::size(kKeywords)) return false;
    for (const std::string_view keyword : kKeywords) {
        bool found = false;
        for (const FunctionRow& row : kFunctionTable) found = found || row.keyword == keyword;
        if (!found) return false;
    }
    return true;
}
static_assert(TableAnswersTheInterfaceKeywords());

}  // namespace

std::string Dispatch(ParameterCursor& parameters, LibraryState& library) {
    const std::string keyword = UpperAscii(parameters.NextParameter());
    for (const std::span<const FunctionRow> table : {std::span<const FunctionRow>(kFunctionTable), AddedRows()}) {
        for (const FunctionRow& row : table) {
            if (keyword != row.keyword) continue;
            Arguments arguments;
            for (std::size_t i = 0; i < row.argumentCount; ++i) arguments[i] = parameters.NextParameter();
            return row.handler(arguments, library);
        }
    }
    return {};
}

}  // namespace halvorix
