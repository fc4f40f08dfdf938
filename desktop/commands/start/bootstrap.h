#pragma once
// `bootstrap`: in one call, what decides what the main page shows around the memory
// (consent and onboarding, capture and its pause, the folders, the browsers and their
// extensions, the notices still to show, the shortcut, launch at login, a waiting update,
// and whether text selected on web pages is sent: kv "send_selection" is "1").
//
// On Linux: "Linux" as the platform, "Alt+Space" with the keys "Alt" and "Space", no notes
// application (""), Accessibility trusted when the frontmost window can be read, and a
// browser installed when one of its desktop entries is. Paths that are not UTF-8 are shown
// with the bad bytes replaced, so that no folder can keep the main page from starting.

#include <cstdint>
#include <string_view>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

Result<OrderedJson> bootstrap(AppState& state, const AppHandle& app);
void add_bootstrap_command(CommandTable& table);

// A decimal text with an optional leading "+" or "-"; 0 when it is empty, a sign alone,
// not a number or out of the signed 64-bit range.
std::int64_t read_signed_decimal(std::string_view text);

}  // namespace vellumark::app
