#pragma once
// The checks of each answer's form, keyword by keyword.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvorix::hostile {

inline constexpr std::size_t kDriveKindCount = 5;

// What the answer checks need to know about the machine.
struct AnswerContext {
    char decimalSeparator = '.';
    char thousandsSeparator = ',';
    std::string driveLists[kDriveKindCount];  // DRVTYPE HDD, CD, REMOVABLE, RAM, NETWORK as the driver computed them
    bool ntFamily = true;
    std::uint32_t largeFileCrc = 0;  // the checksum of the large fixture's bytes
};

// Why the answer does not fit the keyword's form; empty when it fits. The
// texts are those of the block (missing arguments read as empty).
std::string AnswerProblem(const std::vector<std::string>& texts, std::string_view answer, const AnswerContext& context);

}  // namespace halvorix::hostile
