#include "tests/support/LibraryCopy.h"

#include <stdexcept>

namespace halvorix::test {

LibraryCopy::LibraryCopy(const std::string& dllName, const std::string& copyName, Start start,
                         const ImageEdit& edit)
    : folder_("copy-" + copyName) {
    const std::string copy = folder_ / copyName;
    if (edit) {
        std::string image = ReadFileBytes(host::ProgramFolder() + dllName);
        edit(image);
        WriteFileBytes(copy, image);
    } else if (!CopyFileA((host::ProgramFolder() + dllName).c_str(), copy.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + dllName + " to " + copy);
    }
    extension_ = std::make_unique<host::Extension>(copy);
    if (!extension_->error().empty()) throw std::runtime_error(extension_->error());
    if (start == Start::kInitialised) extension_->Initialise();
}

}  // namespace halvorix::test
