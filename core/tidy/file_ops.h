#pragma once
// The file-system side of Tidy: reading a file's size and time, the text form of paths,
// folder containment, and the one way Tidy moves a file.
//
// Every move goes through move_file, which never replaces a file: a name taken at the last
// moment makes the move fail instead of overwriting what is there. Across file systems the
// file is copied, checked by byte count, and only then is the original removed, so a file
// either moves whole or stays where it was.
//
// All functions run on the caller's thread and take no locks; none throws.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/base/path_text.h"

namespace vellumark {

// The file's size in bytes and its modification time in whole seconds since the Unix
// epoch, following symbolic links; 0 when the file cannot be read. (With a path argument,
// std::filesystem::file_size is found too: call this one as vellumark::file_size.)
std::uint64_t file_size(const std::filesystem::path& path);
std::int64_t file_mtime_secs(const std::filesystem::path& path);

// Paths are stored and shown as their text (path_text, path_from_text): valid UTF-8 that
// gives the path's bytes back, whatever they are. Every file operation works on the bytes.

// The path's last component as text; empty when it has none ("/a/b/" has none).
std::string file_name_text(const std::filesystem::path& path);

// Whether `path` is `folder` or lies inside it, comparing whole components after lexical
// normalisation. A path with a ".." component is never inside anything.
bool at_or_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The real path with every link resolved; the path itself, lexically normalised, when it
// cannot be resolved.
std::filesystem::path canonical_or_self(const std::filesystem::path& path);

// Moves the file at `from` to `to` without ever replacing anything at `to` (a name that is
// taken fails with "“name” is already taken"). A rename comes first; where the file system
// cannot rename without replacing, a hard link and an unlink; when neither works (another
// file system is the usual reason) the file is copied with its permissions and times to
// partial_copy_path(to), the copy must hold exactly `expected_size` bytes ("copy was
// incomplete" otherwise), it is written to the disk and takes the name `to` (never replacing
// anything), and only then is the original removed. Whenever the copy, its check, its naming
// or the removal of the original fails, the copy is deleted again and the original stays
// where it was. Killed midway, it leaves the original in place and at most a partial copy
// under the hidden name, or the original and a whole copy at `to`.
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::uint64_t expected_size);

// Where move_file writes the copy for `to` before it takes that name: a hidden name in the
// same folder, the same for every move to `to`.
std::filesystem::path partial_copy_path(const std::filesystem::path& to);

}  // namespace vellumark
