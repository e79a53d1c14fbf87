#include "drives/DriveInfo.h"
#include "extension/Failure.h"

namespace halvorix {

std::string DriveLettersOfType(unsigned) { ThrowFailure("not available yet"); }
bool DriveHasDisk(char) { ThrowFailure("not available yet"); }
std::int64_t DriveTotalBytes(int) { ThrowFailure("not available yet"); }

}  // namespace halvorix
namespace halvorix { void SelectFreeSpaceQuery() {} }
