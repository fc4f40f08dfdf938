#pragma once
// Rewriting a stored JSON text in the compact form the pages get, without building the
// value: a reply of thousands of events spent more on building and freeing their metadata
// values than on reading the rows.

#include <string>
#include <string_view>

namespace vellumark {

// Appends exactly what parse_json(text)->dump() writes (keys sorted, no spaces, numbers and
// strings as the value's writer writes them). False, with `out` as it was, where parse_json
// fails: the text is not JSON or nests deeper than kMaxJsonDepth.
bool append_compact_json(std::string& out, std::string_view text);

}  // namespace vellumark
