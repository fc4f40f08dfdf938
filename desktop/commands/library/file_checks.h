#pragma once
// What the library commands ask the file system about a path before they show or act on
// it: whether its metadata can be read (following links) and, when not, the system's
// reason; and the reading of a small file of their own (a thumbnail) whole.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark::app {

// The one sentence with which the commands that act on a path tell that it is gone.
inline constexpr std::string_view kFileGone = "That file isn't there any more (moved or deleted).";

// The path's metadata, following links; the failure is the system's text ("No such file or
// directory").
Result<struct stat> stat_path(const std::filesystem::path& path);
bool can_stat(const std::filesystem::path& path);

// The bytes of a regular file; none when it cannot be opened or read, or is something else
// (a pipe put in its place is never waited on).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vellumark::app
