#pragma once
// The small commands with which the main page records the user's way through first use,
// the notices and the hints, and asks what is new: each writes or reads fixed key-value
// entries (which `bootstrap` reads back). Times written are RFC 3339 with a "+00:00"
// offset. Every one is immediate.

#include <optional>
#include <string>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// Consent, then the capture state applied again (capture starts).
Result<void> give_consent(AppState& state, const AppHandle& app);
// Onboarding done, both notices seen, and launch at login set up on a thread of its own
// (a failure there is logged; the call has already succeeded).
Result<void> finish_onboarding(AppState& state, const AppHandle& app);
Result<void> set_shortcut_practice(AppState& state, bool on);
Result<void> dismiss_notice(AppState& state, std::string id);
// "99" for never again, else one more than the count shown so far.
Result<void> close_hint_seen(AppState& state, bool forever);
Result<void> ext_banner_later(AppState& state, const AppHandle& app);
Result<void> restart_hint_shown(AppState& state);
// Closing the main window from the page: hides it or shows the close hint.
Result<void> close_window(AppState& state, const AppHandle& app);
OrderedJson whats_new(AppState& state);
OrderedJson whats_new_all();
Result<void> whats_new_dismiss(AppState& state);
std::optional<std::string> update_notes(AppState& state);
// The start-up notice, once: the entry is emptied as it is answered.
std::optional<std::string> startup_notice(AppState& state);
// Restarts into the installed update; never answers.
NoAnswer restart_to_update(AppState& state, const AppHandle& app);

void add_onboarding_commands(CommandTable& table);

}  // namespace vellumark::app
