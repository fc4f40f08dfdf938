#pragma once
// Behind the main window's catch-up banner: how far the library has come in describing
// every file the memory knows, and which watched folders cannot be read. Neither changes
// anything nor fails; both are immediate.

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// {"running", "done", "total"}: files described against distinct files seen; zeros when
// the store cannot be read.
OrderedJson catchup_status(AppState& state);
// The watched folders (the defaults and the extras, sorted, each once) that cannot be
// listed: [{"path", "name", "problem"}] with "missing" when the folder does not exist and
// "blocked" for every other reason. The folders are opened outside the engine's mutex.
OrderedJson folder_access(AppState& state, const AppHandle& app);

void add_catchup_commands(CommandTable& table);

}  // namespace vellumark::app
