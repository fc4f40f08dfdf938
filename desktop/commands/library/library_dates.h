#pragma once
// Three small immediate commands of the library: the dates found in files and pages from
// today on, the whole stored text of one event, and one more find counted for today. Each
// holds the engine's mutex for its one store operation only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The dates from today (local) on, nearest first; at most `limit` when given.
Result<OrderedJson> lib_upcoming(AppState& state, const AppHandle& app,
                                 std::optional<std::uint64_t> limit);
// The event's text; "" when there is no such event or it has none.
Result<std::string> lib_item_text(AppState& state, std::int64_t event_id);
// Today's "lib:found:" counter up by one; a failure is dropped.
void lib_mark_found(AppState& state, const AppHandle& app);

void add_library_date_commands(CommandTable& table);

}  // namespace vellumark::app
