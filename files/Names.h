#pragma once
#include <string>

namespace halvorix {

std::string LongFileName(const std::string& name);
std::string FileTypeName(const std::string& name);
std::string MakeTempFile(const std::string& prefix);

}  // namespace halvorix
