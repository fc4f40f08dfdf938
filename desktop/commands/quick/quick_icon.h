#pragma once
// The icons the quick-search bar shows beside applications and files: a 64 × 64 PNG as a
// data URL, made once per target text and process on the blocking pool, failures cached as
// null too.

#include <optional>
#include <string>

#include "desktop/commands/quick/quick_state_param.h"

namespace vellumark::app {

// Never rejected for a bad target: what has no icon answers null.
std::optional<std::string> quick_icon(QuickState& quick, const Call& call, std::string target);
// The blocking work: the catalog's icon of `target` as a data URL.
std::optional<std::string> app_icon_png(const AppHandle& app, std::string_view target);
// quick_icon with the blocking work run on the calling thread (a blocking worker): the same
// map of icons, so an icon is made once per target and process whoever asks.
std::optional<std::string> quick_icon_here(QuickState& quick, const AppHandle& app,
                                           const std::string& target);

void add_quick_icon_command(CommandTable& table);

}  // namespace vellumark::app
