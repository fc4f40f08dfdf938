#pragma once
// Moving files into one folder as one undoable tidy group: a group suggestion carried out
// into the folder the page names, or sensitive files kept safe in the private folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The argument of tidy_move: an object, or an array of the four values in this order.
struct MoveArgs {
  std::vector<std::string> files;
  std::string dest_dir;             // an absolute path
  std::string label;                // the destination as the user sees it
  std::optional<std::string> kind;  // the group id's first word; "group" when none
};

template <>
struct ArgCodec<MoveArgs> {
  static constexpr std::string_view type = "MoveArgs";
  static Result<MoveArgs> read(const Json& value);
};

// Each under the engine's mutex for the whole batch, with the cached count stale after it.
Result<OrderedJson> tidy_move(AppState& state, const AppHandle& app, MoveArgs args);
// Into the scope's private folder, labelled "your private folder", group "safe-...".
Result<OrderedJson> tidy_keep_safe(AppState& state, const AppHandle& app,
                                   std::vector<std::string> files);

void add_tidy_move_commands(CommandTable& table);

}  // namespace vellumark::app
