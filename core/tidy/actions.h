#pragma once
// The undo record of every file action Tidy takes, the group id that ties the actions of
// one operation together, and the rewrite that points what the memory knows about a file
// at its new path.
//
// Everything here runs on the caller's thread on the store's connection, with the engine's
// mutex held by the caller. A row of tidy_actions is written once, when its action is
// taken, and changed afterwards only by the undo (which marks it undone).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"

namespace vellumark {

class Store;

// One row of tidy_actions.
struct TidyAction {
  std::int64_t id = 0;
  std::string group_id;
  std::string kind;      // "rename", "move" or "trash"
  std::string old_path;  // before the action
  std::optional<std::string> new_path;
  std::int64_t ts = 0;                // milliseconds since the Unix epoch
  std::optional<std::int64_t> size;   // bytes, before the action
  std::optional<std::int64_t> mtime;  // whole seconds, before the action
  std::optional<std::string> hash;
  bool undone = false;
  std::optional<std::string> summary;
};

// The kind word, a hyphen and a random version-4 UUID as 32 lower-case hexadecimal digits
// ("trash-3f2a..."), from the kernel's random source.
std::string new_tidy_group_id(std::string_view kind);

// Inserts one tidy_actions row, recorded at `now`, with the paths as UTF-8 text; returns its
// id.
Result<std::int64_t> record_tidy_action(Store& store, std::string_view group_id,
                                        std::string_view kind,
                                        const std::filesystem::path& old_path,
                                        const std::optional<std::filesystem::path>& new_path,
                                        std::int64_t size, std::int64_t mtime,
                                        const std::optional<std::string>& hash,
                                        std::string_view summary, DateTime now);

// Deletes the file information of a path; returns the number of rows deleted.
Result<std::int64_t> forget_file_info(Store& store, const std::filesystem::path& path);

// The metadata members that mark an event whose file Tidy moved or renamed:
// {"tidy": {"kind": "move", "was": name, "from": folder or null, "at": ms}}, and the rename
// form, which has no "from".
Json tidy_move_mark(std::string_view was, const std::optional<std::string>& from, DateTime at);
Json tidy_rename_mark(std::string_view was, DateTime at);

// After a file moved from `old_path` to `new_path`: its events, file information and found
// dates follow it (a stale file_info row at the new path gives way), and `mark`'s members
// are merged into the metadata of every event that pointed at the file. All or nothing: a
// failure leaves the store as it was.
Result<void> rewrite_moved_path(Store& store, const std::filesystem::path& old_path,
                                const std::filesystem::path& new_path, const Json& mark);

// The undo row written just before a file was to change, taken back when the change was
// refused: no row stands for a change that did not happen.
Result<void> forget_tidy_action(Store& store, std::int64_t id);

// The ids of the actions of a group not undone yet, newest first: the order they are undone in.
Result<std::vector<std::int64_t>> open_tidy_actions(Store& store, std::string_view group_id);

// Reads one row; none when there is no row with that id.
Result<std::optional<TidyAction>> tidy_action(Store& store, std::int64_t id);

}  // namespace vellumark
