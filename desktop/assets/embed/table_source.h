#pragma once
// The build's generator of the program's asset table: reads every file of the pages folder
// and writes a C++ source that defines embedded_page_assets() (assets/embedded_pages.h)
// as constant data: per file its key ("/" and the path with forward slashes) and one
// brotli stream with a 22-bit window; the perfect hash over the keys; the sorted
// "'sha256-…'" hashes of the ".js" files; and a list of inline-script hashes per HTML page,
// empty because the pages' policy runs no inline script.

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace vellumark::app {

// The source for the folder's files; fails on a file that cannot be read or compressed.
Result<std::string> asset_table_source(const std::filesystem::path& folder);

// The policy hash of a script's bytes: "'sha256-" + standard base64 of its SHA-256 + "'".
std::string script_hash(std::string_view bytes);

}  // namespace vellumark::app
