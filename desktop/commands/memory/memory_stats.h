#pragma once
// The storage tab's figures: `memory_sources` (the applications and web domains the memory
// has events from, most first) and `stats` (the totals, the oldest event and the database's
// size). Immediate; each reads under one hold of the engine's mutex, so that the figures of
// one reply come from one state of the memory.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// At most this many applications and domains are listed.
inline constexpr int kListedApps = 200;
inline constexpr int kListedDomains = 300;

Result<OrderedJson> memory_sources(AppState& state);
// A start time that no date-time can hold is shown as the current time of the platform's
// clock.
Result<OrderedJson> stats(AppState& state, const AppHandle& app);

void add_memory_stats_commands(CommandTable& table);

}  // namespace vellumark::app
