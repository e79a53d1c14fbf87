#pragma once
// The host's options, its help and its exit statuses.
#include <optional>
#include <string>
#include <vector>

namespace halvorix::host {

constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;
constexpr int kExitNullAnswer = 4;

struct Options {
    std::string dllPath;
    bool batch = false;
    bool utf8 = false;
    bool version = false;
    std::vector<std::string> call;  // the keyword and its arguments
};

// Reads the arguments after the program's name into *options (dllPath is
// kept unless --dll names another). An exit status when the command line is
// answered already: the help printed, or a usage error told on standard error.
std::optional<int> ReadOptions(const std::vector<std::string>& arguments, Options* options);

// "halvorix: MESSAGE" on standard error; kExitUsage.
int Usage(const std::string& message);

}  // namespace halvorix::host
