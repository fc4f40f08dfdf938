#pragma once
// The cards the collections view opens on: whether the library is on with the number of
// dates ahead, one card per kind of file, one per place downloads came from, and one per
// activity thread. All four only read, immediately, under the engine's mutex.

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// {"enabled", "upcoming"}: the switch and the dates from today on, at most 50 (a failed
// read counts none).
OrderedJson lib_status(AppState& state, const AppHandle& app);
// The six kinds, in their fixed order, each with its count and its three newest files that
// are still there.
Result<OrderedJson> lib_type_cards(AppState& state);
// {"cards", "others"}: the sources by count (ties by label), at most 24, and how many more.
Result<OrderedJson> lib_source_cards(AppState& state);
// The 24 threads that ended last and have events, with their counts by kind of event.
Result<OrderedJson> lib_project_cards(AppState& state);

void add_library_card_commands(CommandTable& table);

}  // namespace vellumark::app
