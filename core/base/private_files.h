#pragma once
// Folders and files that hold private copies beside the encrypted memory (thumbnails,
// copied pictures): readable by the user alone, and never left half-written.

#include <filesystem>
#include <string_view>

#include "core/base/error.h"

namespace vellumark {

// Creates `dir` and every missing folder above it; each folder this call creates gets mode
// 0700 whatever the umask. Folders that exist are left as they are.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// Creates the folders of `dir` below `base` the same way, never `base` itself nor anything
// above it: when `base` is gone (a data folder removed meanwhile), nothing comes back and
// the call fails. `dir` must be `base` or lie inside it.
Result<void> create_private_dirs_below(const std::filesystem::path& base,
                                       const std::filesystem::path& dir);

// Creates `dir` (its parent must exist) with mode 0700, or narrows an existing folder of
// ours to 0700. A symbolic link in its place is left alone.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// Writes `bytes` to `path` through a new file of mode 0600 in the same folder, renamed over
// `path` once it is whole: a reader sees the old file or the new one, never part of one. On
// failure the temporary file is removed and `path` is untouched. The folder must exist.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to `path` the same way, for a file the user chose to save there: the new
// file gets mode 0666 less the process's umask, and its data is on the disk before it takes
// the old file's place, so that whatever happens the path holds the old file or the new
// one, whole. A link at `path` is replaced, never followed.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vellumark
