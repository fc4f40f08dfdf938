#pragma once
// `what_was_i_doing`: what the user did around a picked moment, or in the period a question
// names ("yesterday", "around 3pm"), or in the last two hours; answered with the recall of
// that window. Immediate; the window is chosen before the engine's mutex is taken, which is
// held for the recall only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/time.h"
#include "core/threads/recall.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The window to recall, first rule that applies: two hours centred on `at`; the last two
// hours without a query; two hours centred on the moment the query names; the window the
// query names; the last two hours.
TimeWindow recall_window(std::optional<std::string> query, std::optional<DateTime> at,
                         const LocalNow& now);

Result<RecallResult> what_was_i_doing(AppState& state, const AppHandle& app,
                                      std::optional<std::string> query,
                                      std::optional<std::int64_t> at_ms);

void add_what_was_i_doing_command(CommandTable& table);

}  // namespace vellumark::app
