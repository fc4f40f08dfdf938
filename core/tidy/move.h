#pragma once
// Moving a list of files into one folder as one Tidy operation.
//
// Runs on the caller's thread with the engine's mutex held by the caller for the whole
// call. No file moves without its undo row: the row is written before the file moves and
// taken back when the move fails; when the memory cannot follow a moved file (the rewrite
// of its paths fails), the file goes back first.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/tidy/scope.h"

namespace vellumark {

class Store;

// The result of one tidy operation.
struct TidyOutcome {
  std::string group_id;
  std::uint64_t done = 0;                // files acted on
  std::vector<std::string> skipped;      // a safety reason, or "{name}: {error}"
  std::vector<std::int64_t> action_ids;  // in file order
  std::uint64_t bytes = 0;               // the sizes of trashed files; a move leaves it 0
};

// {"group_id", "done", "skipped", "action_ids", "bytes"} in this order.
OrderedJson to_json(const TidyOutcome& outcome);

// The message of a destination outside the allowed folders.
inline constexpr std::string_view kOutsideDestination =
    "That folder is outside the folders Tidy may change";

// Moves each file that passes the safety check into `dest` under a free name, as one group
// whose id begins with `kind`. `label` is the destination as the user sees it (used in the
// summaries "Moved “{name}” to {label}"). A destination that the scope does not allow fails
// the whole call before any file is touched. A file that fails a check, has no free name or
// cannot be moved is listed in `skipped` and the batch goes on. A destination folder that
// cannot be created, or a database failure, ends the call with that error; the files moved
// before it stay moved, each with its undo row.
Result<TidyOutcome> tidy_move_files(Store& store, const TidyScope& scope, const FileGuards& guards,
                                    std::span<const std::filesystem::path> files,
                                    const std::filesystem::path& dest, std::string_view label,
                                    std::string_view kind, DateTime now);

}  // namespace vellumark
