#include "desktop/commands/settings/settings.h"

#include <algorithm>

#include "desktop/state/capture_state.h"
#include "desktop/state/events.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {
namespace {

using std::chrono::milliseconds;

// 0000-01-01T00:00:00Z, the earliest instant a date-time can write.
constexpr std::int64_t kEarliestMs = -62'167'219'200'000;

}  // namespace

Result<PrivacySettings> ArgCodec<PrivacySettings>::read(const Json& value) {
  auto settings = PrivacySettings::from_json(dump_compact(value));
  if (!settings) return settings;
  // Folders are watched, scanned and moved into by their names.
  for (const auto* folders : {&settings->extra_watch_folders, &settings->excluded_folders})
    if (auto checked = page_paths(*folders); !checked) return fail(checked.error());
  if (settings->private_folder)
    if (auto checked = page_path(*settings->private_folder); !checked) return fail(checked.error());
  return settings;
}

DateTime latest_pause_end() {
  return DateTime(milliseconds(253'402'300'799'000));
}

bool collectors_need_restart(const PrivacySettings& before, const PrivacySettings& after) {
  return before.extra_watch_folders != after.extra_watch_folders ||
         before.clipboard_screenshots != after.clipboard_screenshots ||
         before.remember_copied_text != after.remember_copied_text ||
         before.capture_notes != after.capture_notes;
}

OrderedJson get_settings(AppState& state) {
  PrivacySettings copy = state.engine->lock()->settings();
  return copy.to_json();
}

Result<void> save_settings(AppState& state, const AppHandle& app, PrivacySettings settings) {
  bool restart = false;
  {
    auto engine = state.engine->lock();
    restart = collectors_need_restart(engine->settings(), settings);
  }
  {
    auto engine = state.engine->lock();
    if (auto saved = engine->save_settings(std::move(settings)); !saved) return fail(saved.error());
  }
  // The engine's mutex is free: the capture state takes the collectors' mutex, then it.
  if (restart) {
    stop_running_collectors(state);
    apply_capture_state(app);
  }
  refresh_tray(app);
  (void)emit_status_changed(app);
  return {};
}

Result<void> set_send_selection(AppState& state, bool on) {
  auto engine = state.engine->lock();
  if (auto stored = engine->store().kv_set("send_selection", on ? "1" : "0"); !stored)
    return fail(stored.error());
  engine->set_send_selection(on);
  return {};
}

// The stored choice, for the settings page to draw its switch as it is (the bootstrap reply
// holds exactly its own members). Read from the store, which an earlier run may have written.
bool get_send_selection(AppState& state) {
  auto engine = state.engine->lock();
  auto stored = engine->store().kv_get("send_selection");
  return stored && *stored && **stored == "1";
}

Result<void> pause_capture(AppState&, const AppHandle& app, std::optional<std::int64_t> minutes,
                           std::optional<bool> until_tomorrow) {
  Clock& clock = *app.platform->clock;
  if (until_tomorrow.value_or(false)) return refresh_status(app, pause_until(clock));
  // Any number of minutes: the end is kept within the years a date-time can write.
  const __int128 end_ms = static_cast<__int128>(to_ms(clock.now_utc())) +
                          static_cast<__int128>(minutes.value_or(60)) * 60'000;
  const __int128 latest = to_ms(latest_pause_end());
  const std::int64_t bounded =
      static_cast<std::int64_t>(std::clamp<__int128>(end_ms, kEarliestMs, latest));
  return refresh_status(app, DateTime(milliseconds(bounded)));
}

Result<void> resume_capture(AppState&, const AppHandle& app) {
  return refresh_status(app, std::nullopt);
}

void add_settings_commands(CommandTable& table) {
  table.add(command("get_settings", Mode::immediate, &get_settings));
  table.add(command("save_settings", Mode::immediate, &save_settings, {"settings"}));
  table.add(command("set_send_selection", Mode::immediate, &set_send_selection, {"on"}));
  table.add(command("get_send_selection", Mode::immediate, &get_send_selection));
  table.add(command("pause", Mode::immediate, &pause_capture, {"minutes", "untilTomorrow"}));
  table.add(command("resume", Mode::immediate, &resume_capture));
}

}  // namespace vellumark::app
