#pragma once
// The list of a file's data streams as NtQueryInformationFile's
// FileStreamInformation class writes it: records of a 4-byte offset of the
// next record (0 for the last), a 4-byte name length in bytes, the stream's
// 8-byte size and allocation size, and its UTF-16 name (":name:$DATA";
// the main stream is "::$DATA", or has an empty name), each record
// starting on an 8-byte boundary.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halvorix {

// The names of the named data streams in the first `written` bytes of
// `records`, in the order listed, as the list gives them (":name:$DATA"),
// the main stream left out, and streams of any other type. Nothing where a
// record does not lie whole within what was written, lies off its boundary,
// or holds a name that is no stream name: such a list may hide a stream.
std::optional<std::vector<std::u16string>> NamedDataStreams(const unsigned char* records, std::size_t written);

}  // namespace halvorix
