#pragma once
// Gathering one project (an activity thread) into a real folder: a new folder under
// Documents/Vellumark named after the project, with copies of its files and its web pages
// in "Links.txt". The project's own files stay where they are; nothing is recorded for
// undo. The engine's mutex is held only to read the thread and its events.

#include <cstdint>
#include <optional>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// {"folder", "copied", "links"}. Fails with "That project isn't there any more.", "There's
// nothing in that project to put in a folder.", "BIG:{size}" (more than 200 MiB of files
// without `confirmed`), "Couldn't find your Documents folder.", "The folder couldn't be made
// in Documents." or the store's text; once the folder exists it no longer fails. Copies
// only regular files, each into a new file (never over one); a copy that fails leaves
// nothing behind. "links" counts what "Links.txt" holds: 0 when it could not be written.
Result<OrderedJson> lib_make_folder(AppState& state, const AppHandle& app, std::int64_t thread_id,
                                    std::optional<bool> confirmed);

void add_project_folder_command(CommandTable& table);

}  // namespace vellumark::app
