#pragma once
// The copied-text view's list: what the user copied as text in the last days, newest first,
// with each copy's kind, and how many copies were not kept because they looked secret.

#include <cstdint>
#include <optional>
#include <string>

#include "core/library/copied_texts.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The copies of the `days` (7 unless given) days of 86,400 seconds before now that hold
// the query (none: all), at most 300, and the skipped copies of the window's whole UTC
// days. A negative number of days is an empty window; one that reaches before the calendar
// begins covers all of it. Immediate, under the engine's mutex; a database error rejects.
Result<CopiedTexts> copied_text_list(AppState& state, const AppHandle& app,
                                     std::optional<std::int64_t> days,
                                     std::optional<std::string> query);

void add_copied_text_commands(CommandTable& table);

}  // namespace vellumark::app
