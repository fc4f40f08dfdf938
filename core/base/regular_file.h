#pragma once
// Reading a whole file that should be a small regular file, without ever blocking on what
// may lie in its place: a pipe, a device or a socket is refused before a byte is read, and
// so is a file larger than the caller allows.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vellumark {

// The bytes of the regular file at `path` (links followed); none when it cannot be opened,
// is not a regular file, holds more than `max_bytes`, or cannot be read whole.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

}  // namespace vellumark
