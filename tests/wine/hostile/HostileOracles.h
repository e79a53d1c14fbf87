#pragma once
// The driver's own reading of what an answer should be, through Windows
// calls of its own: checksums, tree sizes, media, the machine's drive lists
// and number settings.
#include <cstdint>
#include <string>

#include "tests/wine/hostile/HostileAnswers.h"

namespace halvorix::hostile {

// The checksum of what the file holds, opened as CRC32 opens it; a file that
// does not open counts as empty.
std::uint32_t ChecksumAsLibraryReads(const std::string& path);
// The bytes of every file below a folder, -1 for a path that is no folder.
std::int64_t TreeBytes(const std::string& path);
// Six or more upper-case hexadecimal digits, as CRC32 answers.
std::string HexText(std::uint32_t value);
bool DriveHasMedium(char letter);
// The locale's separators, the drive lists and the family of this machine.
AnswerContext MachineAnswerContext();

}  // namespace halvorix::hostile
