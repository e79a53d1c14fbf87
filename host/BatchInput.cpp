#include "host/BatchInput.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "host/CodePage.h"

namespace halvorix::host {

InputLines::InputLines(bool utf8) : form_(utf8 ? Form::kUtf8 : Form::kAnsi) {
    // The byte-order marks: U+FEFF in UTF-16 LE, in UTF-16 BE, in UTF-8.
    constexpr int kMarkFF = 0xFF, kMarkFE = 0xFE, kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    // Only the bytes a mark can begin with are read ahead: a first line
    // of a stream typed or piped line by line is answered at once.
    const int first = std::getc(stdin);
    pending_.push_back(first);
    if (first != kMarkFF && first != kMarkFE && first != kUtf8Mark[0]) return;
    const int second = std::getc(stdin);
    pending_.push_back(second);
    if ((first == kMarkFF && second == kMarkFE) || (first == kMarkFE && second == kMarkFF)) {
        form_ = first == kMarkFF ? Form::kUtf16Le : Form::kUtf16Be;
        pending_.clear();
        return;
    }
    if (first != kUtf8Mark[0] || second != kUtf8Mark[1]) return;
    const int third = std::getc(stdin);
    pending_.push_back(third);
    if (third == kUtf8Mark[2]) {
        form_ = Form::kUtf8;
        pending_.clear();
    }
}

bool InputLines::Next(std::string& line, std::string* refusal) {
    refusal->clear();
    const bool more =
        form_ == Form::kUtf16Le || form_ == Form::kUtf16Be ? NextWide(line, refusal) : NextBytes(line, refusal);
    // A NUL ends a text of the parameter block: a field holding one would
    // reach the library as two, its first part alone a name.
    if (more && refusal->empty() && line.find('\0') != std::string::npos) {
        *refusal = "holds a NUL character (U+0000), which would cut its field in two";
        line.clear();
    }
    return more;
}

bool InputLines::NextBytes(std::string& line, std::string* refusal) {
    line.clear();
    bool any = false;
    for (int c = Get(); c != EOF; c = Get()) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
        *refusal =
            "holds NUL bytes: UTF-16 without a byte-order mark? Save the file as UTF-8 or ANSI, or "
            "as Unicode with its mark";
        return true;
    }
    if (form_ == Form::kUtf8) {
        std::optional<std::string> ansi = Recode(line, CP_UTF8, CP_ACP);
        if (!ansi) {
            *refusal = "not UTF-8, or a character outside the ANSI code page (" + std::to_string(GetACP()) + ")";
            return true;
        }
        line = *ansi;
    }
    return true;
}

// A byte read ahead is given first; so is an end of input read ahead (a
// console's Ctrl+Z is not asked for twice).
int InputLines::Get() {
    if (pending_.empty()) return std::getc(stdin);
    const int c = pending_.front();
    pending_.erase(pending_.begin());
    return c;
}

bool InputLines::NextWide(std::string& line, std::string* refusal) {
    std::wstring wide;
    bool any = false;
    bool odd = false;
    for (;;) {
        const int first = Get();
        if (first == EOF) break;
        any = true;
        const int second = Get();
        if (second == EOF) {
            odd = true;
            break;
        }
        constexpr int kByteBits = 8;
        const auto unit =
            static_cast<wchar_t>(form_ == Form::kUtf16Le ? first | second << kByteBits : first << kByteBits | second);
        if (unit == L'\n') break;
        wide.push_back(unit);
    }
    if (!any) return false;
    if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
    std::optional<std::string> ansi = NarrowOf(wide, CP_ACP);
    if (odd || !ansi) {
        *refusal = "a character outside the ANSI code page (" + std::to_string(GetACP()) + "), or no UTF-16";
        line.clear();
        return true;
    }
    line = *ansi;
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace halvorix::host
