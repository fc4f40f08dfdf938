#pragma once
// The search view's tally, kept on this computer only, of how well search serves the user:
// the searches run, the results opened (rank and time taken), and the answers to the prompt
// asking whether the user found what they looked for. The weekly recap reads it back.
//
// Every command is immediate and holds the engine's mutex for its whole length, so the id
// `stats_search` answers is that of its own row. While the privacy setting `search_stats`
// is off nothing is written and the prompt is never due. The recording commands swallow
// every database error and answer a neutral value (0, null or false): measuring must never
// disturb searching. Only `stats_reset` reports a failure. Times come from the platform
// clock.

#include <cstdint>
#include <optional>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The new row's id, or 0 while the setting is off or when the row could not be written.
// A negative count is stored as 0.
std::int64_t stats_search(AppState& state, const AppHandle& app, std::int64_t results);

// One opened result: the search's id when above 0 (else none), the rank at least 1, the
// milliseconds at least 0.
void stats_found(AppState& state, const AppHandle& app, std::optional<std::int64_t> search_id,
                 std::int64_t rank, std::int64_t ms, bool is_file);

// True on the first call of each UTC day while the setting is on; the day is kept under
// "stats:prompt_day".
bool stats_prompt_due(AppState& state, const AppHandle& app);

void stats_feedback(AppState& state, const AppHandle& app, bool found);

// Erases the tally and the prompt's day, whatever the setting. Statement after statement:
// a failure rejects with the database's text and keeps what the earlier ones erased.
Result<void> stats_reset(AppState& state);

void add_search_stats_commands(CommandTable& table);

}  // namespace vellumark::app
