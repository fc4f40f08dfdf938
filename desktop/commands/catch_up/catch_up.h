#pragma once
// The two catch-up jobs as the pages see them: `indexing_status` (the progress of the first
// scan of existing files or of a history import), `history_browsers` (the supported browsers
// with a browsing history here, and when each was last imported) and
// `import_browser_history` (starts the import of the chosen browsers on "vm-history").
// Immediate.

#include <string>
#include <vector>

#include "desktop/commands/dispatcher/command.h"
#include "desktop/state/indexing.h"

namespace vellumark::app {

inline constexpr std::string_view kTurnMemoryOn = "Turn Memory on to import your history.";

IndexingStatus indexing_status(AppState& state);
Result<OrderedJson> history_browsers(AppState& state, const AppHandle& app);
// Fails while capture is off, and when the import's thread cannot start (quitting, or the
// system refuses a thread): the user would otherwise wait for an import that never runs.
Result<void> import_browser_history(AppState& state, const AppHandle& app,
                                    std::vector<std::string> browsers);

void add_catch_up_commands(CommandTable& table);

}  // namespace vellumark::app
