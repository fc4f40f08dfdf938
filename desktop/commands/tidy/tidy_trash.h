#pragma once
// Moving files to the user's Trash as one undoable tidy group. A trashed file leaves the
// folders the memory knows: its file information goes, its remembered events stay, and its
// undo row keeps what the undo needs to know it again in the Trash (the old path, the size,
// the modification time and, when there is one, the content hash).

#include <string>
#include <vector>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// Trashes the files in order through the platform's Trash, under the engine's mutex for
// the batch. The files whose hash is not cached are read before the mutex is taken, and a
// hash is kept only when the file's size and time under the mutex are the ones hashed. No
// file goes without its undo row: the row is written first and taken back when the Trash
// refuses the file ("{name}: {reason}" in "skipped"). Fails with the store's text; the
// cached count is stale afterwards either way.
Result<OrderedJson> tidy_trash(AppState& state, const AppHandle& app,
                               std::vector<std::string> files);

void add_tidy_trash_command(CommandTable& table);

}  // namespace vellumark::app
