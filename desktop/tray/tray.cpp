/*
 * Builds the tray menu from the current settings, update state and browser state, and carries out
 * the item the user picks. Nothing in the menu is patched in place: refresh_tray builds it anew
 * with build_tray_menu and hands the whole to the shell. A click comes back through the callback
 * set in create_tray to on_tray_menu, which opens a window, quits, restarts or changes the pause.
 * Pausing and resuming both go through refresh_status, which saves first and redraws and announces
 * after that. The engine lock is held for short scopes, because the functions called in between
 * take it themselves.
 */
#include "desktop/tray/tray.h"

#include <fmt/format.h>

#include <array>
#include <span>

#include "desktop/platform/updater.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/events.h"
#include "desktop/state/windows.h"
#include "desktop/tray/tray_icon.h"

namespace vellumark::app {
namespace {

using std::chrono::seconds;

MenuItem item(std::string id, std::string label, bool enabled = true,
              std::string accelerator = {}) {
  return MenuItem{MenuItem::Kind::item, std::move(id), std::move(label), enabled,
                  std::move(accelerator)};
}
MenuItem separator() {
  return MenuItem{MenuItem::Kind::separator, {}, {}, true, {}};
}

}  // namespace

// The offset is asked for at the instant being shown, not at the present, so an end beyond a
// daylight-saving change still reads correctly. Hour 15 gives 15 % 12 = 3 and PM, while hours 0
// and 12 both give 0 and are shown as 12.
std::string local_clock_time(DateTime utc, Clock& zone) {
  auto local = std::chrono::floor<seconds>(utc) + zone.offset_at(utc);
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::hh_mm_ss hms(local - day);
  int h = static_cast<int>(hms.hours().count());
  int h12 = h % 12 == 0 ? 12 : h % 12;
  return fmt::format("{}:{:02} {}", h12, hms.minutes().count(), h < 12 ? "AM" : "PM");
}

// The order decides which state wins: missing consent hides the rest, and OFF hides a pause. A
// pause whose end has been reached counts as ON, even if paused_until is still stored.
std::string status_label(bool consent, const PrivacySettings& s, DateTime now, Clock& zone) {
  if (!consent) return "Memory: set up needed";
  if (!s.memory_on) return "Memory: OFF";
  if (s.paused_until && now < *s.paused_until)
    return "Memory: paused until " + local_clock_time(*s.paused_until, zone);
  return "Memory: ON";
}

Menu build_tray_menu(const AppHandle& app) {
  AppState& state = *app.state;
  Clock& clock = *app.platform->clock;
  // Read once, so that the enabled items and the status text judge the pause at the same moment.
  const DateTime now = clock.now_utc();
  bool paused;
  {
    auto e = state.engine->lock();
    paused = is_paused(e->settings(), now);
  }
  const bool consent = has_consent(state.engine);
  std::string status;
  {
    auto e = state.engine->lock();
    status = status_label(consent, e->settings(), now, clock);
  }
  const bool opens_window = read_shortcut_opens(app) == "window";

  Menu head{item("status", status, false), separator()};
  // Each notice brings its own separator, so the menu has no doubled lines when a notice is
  // absent.
  if (safari_needs_fix(*state.browser_seen, clock.now_steady())) {
    head.push_back(
        item("safari_fix", "Safari isn't being remembered \u2014 turn it back on\u2026"));
    head.push_back(separator());
  }
  // An update ready to install takes precedence over one that is merely available, so at most one
  // of the two rows appears.
  if (auto version = state.update_ready.get()) {
    head.push_back(item("restart_update", "Restart to update to " + *version));
    head.push_back(separator());
  } else if (auto available = state.update_available.get()) {
    head.push_back(item("update_package",
                        "Vellumark " + *available + " is out: update it with your package manager",
                        false));
    head.push_back(separator());
  }
  Menu rest{
      item("quick", "Quick Search", true, opens_window ? "" : "Alt+Space"),
      item("search", "Open Vellumark", true, opens_window ? "Alt+Space" : ""),
      item("today", "Today's Activity"),
      separator(),
      item("pause_hour", "Pause for 1 hour", !paused),
      item("pause_tomorrow", "Pause until tomorrow", !paused),
      item("resume", "Resume Memory", paused),
      separator(),
      item("privacy", "Privacy Controls\u2026"),
      item("delete", "Delete Memory\u2026"),
      separator(),
      item("quit", "Quit Vellumark", true, "CmdOrCtrl+Q"),
  };
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

Result<void> create_tray(const AppHandle& app) {
  TrayIcon icon{kTrayId, "Vellumark",
                std::span<const std::uint8_t>(kTrayIconPng, kTrayIconPngSize)};
  // The shell keeps the callback after this function returns, so it captures a copy, not the
  // reference.
  AppHandle copy = app;
  return app.shell->create_tray(icon, build_tray_menu(app),
                                [copy](const std::string& id) { on_tray_menu(copy, id); });
}

void refresh_tray(const AppHandle& app) {
  if (!app.shell->tray_exists(kTrayId)) return;
  (void)app.shell->set_tray_menu(kTrayId, build_tray_menu(app));
}

// An id without a branch here does nothing.
void on_tray_menu(const AppHandle& app, const std::string& id) {
  if (id == "quit") {
    app.state->quitting->exchange(true);
    app.shell->exit(0);
  } else if (id == "quick") {
    show_quick_window(app);
  } else if (id == "search") {
    show_main_window(app, "search");
  } else if (id == "today") {
    show_main_window(app, "timeline");
  } else if (id == "privacy") {
    show_main_window(app, "settings/privacy");
  } else if (id == "delete") {
    show_main_window(app, "settings/storage");
  } else if (id == "pause_hour") {
    (void)refresh_status(app, app.platform->clock->now_utc() + seconds(3600));
  } else if (id == "pause_tomorrow") {
    (void)refresh_status(app, pause_until(*app.platform->clock));
  } else if (id == "resume") {
    (void)refresh_status(app, std::nullopt);
  } else if (id == "safari_fix") {
    // Safari and its settings exist only where Safari does; on this desktop the warning
    // never shows, and choosing an old menu's item does nothing.
  } else if (id == "restart_update") {
    restart_app(app);
  }
}

Result<void> refresh_status(const AppHandle& app, std::optional<DateTime> until) {
  PrivacySettings copy;
  {
    // The guard ends with this block. build_tray_menu locks the engine again when the tray is
    // refreshed below.
    auto e = app.state->engine->lock();
    copy = e->settings();
  }
  copy.paused_until = until;
  copy.memory_on = true;
  {
    auto e = app.state->engine->lock();
    // Returning here skips the refresh and the event, so the menu goes on showing the settings
    // still in force.
    if (auto saved = e->save_settings(std::move(copy)); !saved) return fail(saved.error());
  }
  refresh_tray(app);
  (void)emit_status_changed(app);
  return {};
}

DateTime pause_until(Clock& clock) {
  const LocalNow now = local_now(clock);
  // Adding one to a day number carries over the ends of months and years.
  const Date tomorrow = civil_from_days(days_from_civil(now.today()) + 1);
  // 06:00 on that date as a wall-clock time written as if it were UTC.
  const DateTime wall = DateTime(std::chrono::sys_days(tomorrow)) + std::chrono::hours(6);
  // The offsets in force around that day; a candidate is valid when the zone agrees.
  const seconds before = clock.offset_at(wall - std::chrono::hours(30));
  // `wall` is local time read as UTC, so it can be many hours from the true instant. Thirty hours
  // to each side gets clear of that distance and of a change near 06:00.
  const seconds after = clock.offset_at(wall + std::chrono::hours(30));
  std::optional<DateTime> best;
  for (seconds off : {before, after}) {
    DateTime candidate = wall - off;
    // With offsets of -4 and -5 hours, 06:00 gives the candidates 10:00 and 11:00 UTC. If the
    // clock goes back between them, both agree with the zone and the earlier wins. On an ordinary
    // day the two offsets are equal and give one candidate twice.
    if (clock.offset_at(candidate) == off && (!best || candidate < *best)) best = candidate;
  }
  if (best) return *best;
  // Skipped: the wall time with the offset before the change is the end of the gap.
  return wall - before;
}

void restart_app(const AppHandle& app) {
  app.state->quitting->exchange(true);
  // Stays empty where the platform has no self-update.
  std::optional<std::filesystem::path> program;
  if (app.platform->self_update) program = app.platform->self_update->restart_program();
  app.shell->restart(program);
}

}  // namespace vellumark::app
