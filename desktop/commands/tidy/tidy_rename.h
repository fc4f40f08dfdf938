#pragma once
// Renaming files in place as one undoable tidy group: each file keeps its folder and gets a
// safe, free form of the name asked for, and the memory follows it to the new name.

#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// `items`: [current path, wanted name] pairs, renamed in order under the engine's mutex. A
// file Tidy may not touch, without a free name, or that the file system will not rename
// goes into "skipped". No file changes without its undo row: the row is written first and
// taken back when the rename fails, and when the memory cannot follow a renamed file, the
// file gets its old name back before the failure is answered. Fails with "no folder" or the
// store's text; the cached count is stale afterwards either way.
Result<OrderedJson> tidy_rename(AppState& state, const AppHandle& app,
                                std::vector<std::pair<std::string, std::string>> items);

void add_tidy_rename_command(CommandTable& table);

}  // namespace vellumark::app
