#include "filesystem/FileSystem.h"

namespace halvorix {

const NtFileApi* FileSystem::HandleCalls() const {
    if (!nt()) return nullptr;
    if (!calls_) calls_ = BindNtFileApi();
    return calls_->Complete() ? &*calls_ : nullptr;
}

}  // namespace halvorix
