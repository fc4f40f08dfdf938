#pragma once
// What the quick-search bar shows: the answer to each keystroke (instant answers, the
// applications and settings panels, short lists from the memory) and, before anything is
// typed, its home (recent files, downloads, screenshots and the next dates). Both are
// background commands whose work runs in the task; each holds the engine's mutex once.

#include <optional>
#include <string>

#include "core/quick/quick_answer.h"
#include "desktop/commands/quick/quick_state_param.h"

namespace vellumark::app {

// The reply as the page reads it: the core's reply with each top hit written as
// {"item": {"id", "kind", "name", "keywords", "target"}, "score"}.
OrderedJson quick_reply_json(const QuickReply& reply);

// The applications index is copied and the learned picks' current version taken, each under
// its own mutex and let go, before the engine's mutex is taken, so an index build or a
// recorded pick never waits for an answer.
Result<OrderedJson> quick_query(QuickState& quick, AppState& state, const AppHandle& app,
                                std::string query, std::optional<bool> no_time,
                                std::optional<bool> no_source);

// {"recent": 6 files, "downloads": 3, "screenshots": 4, "coming_up": 2 dates from today,
// "platform"}; the first failed read fails the call.
Result<OrderedJson> quick_home(AppState& state, const AppHandle& app);

void add_quick_query_commands(CommandTable& table);

}  // namespace vellumark::app
