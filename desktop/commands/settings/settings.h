#pragma once
// The settings pages and the status pill: reading and replacing the privacy settings,
// letting browser extensions send the selected text, pausing and resuming capture. All
// immediate.
//
// A save replaces the settings whole (members left out take their defaults), then restarts
// the collectors only when a setting they were built with changed, refreshes the tray and
// tells the pages "status-changed". A failed save changes nothing and tells no one.

#include <cstdint>
#include <optional>

#include "core/record/privacy.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The settings object as the pages send it and `get_settings` answers it.
template <>
struct ArgCodec<PrivacySettings> {
  static constexpr std::string_view type = "PrivacySettings";
  static Result<PrivacySettings> read(const Json& value);
};

// The latest end of a pause (9999-12-31T23:59:59Z, the last second a date-time can write).
DateTime latest_pause_end();

// Whether replacing `before` with `after` needs the collectors rebuilt: the extra watched
// folders (in order) or the copied-picture, copied-text or notes switch changed.
bool collectors_need_restart(const PrivacySettings& before, const PrivacySettings& after);

OrderedJson get_settings(AppState& state);
Result<void> save_settings(AppState& state, const AppHandle& app, PrivacySettings settings);
Result<void> set_send_selection(AppState& state, bool on);
Result<void> pause_capture(AppState& state, const AppHandle& app,
                           std::optional<std::int64_t> minutes, std::optional<bool> until_tomorrow);
Result<void> resume_capture(AppState& state, const AppHandle& app);

void add_settings_commands(CommandTable& table);

}  // namespace vellumark::app
