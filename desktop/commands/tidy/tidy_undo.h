#pragma once
// The tidy view's history: undoing a group (or one action), the latest groups, and
// suggestions the user dismissed for good.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// Undoes the open actions of `group`, newest first, or else the one action `action_id`,
// under the engine's mutex throughout: {"Done": {"restored"}}, or the {"Changed": {"name"}}
// that stops a group (nothing changed since is moved without `force`); a missing file is
// passed over in a group and answered {"Missing": {"name"}} for one action. Fails with
// "Nothing to undo.", the undo's texts, or a file or store error (actions undone before it
// stay undone).
Result<OrderedJson> tidy_undo(AppState& state, const AppHandle& app,
                              std::optional<std::string> group,
                              std::optional<std::int64_t> action_id, std::optional<bool> force);
// The 50 latest groups, newest first.
Result<OrderedJson> tidy_history(AppState& state);
// Stores "{kind}:{key}" as hidden; the suggestions leave it out from then on.
Result<void> tidy_hide(AppState& state, std::string kind, std::string key);

void add_tidy_undo_commands(CommandTable& table);

}  // namespace vellumark::app
