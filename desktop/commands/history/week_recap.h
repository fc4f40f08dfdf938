#pragma once
// The week view's recap of the last seven days: the projects worked on and the three that
// took most of the time, new files and pages, how often the memory helped find something,
// the busiest day, the most used application, dates found in documents and, while search
// statistics are on, how search did.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The recap of the 604,800 seconds up to now, as one JSON object whose every object lists
// its keys in ascending byte order. "search" is there only while `search_stats` is on.
// Immediate; the engine's mutex is held from the first query to the last, so every figure
// comes from one state of the memory. A database error rejects, except in finding the top
// application, which then is null.
Result<OrderedJson> week_recap(AppState& state, const AppHandle& app);

void add_week_recap_commands(CommandTable& table);

}  // namespace vellumark::app
