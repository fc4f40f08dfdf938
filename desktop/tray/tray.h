#pragma once
// The tray icon and its menu, pausing and resuming.
//
// The menu is rebuilt from the current state whenever that state may have changed: its
// labels and enabled items are always computed. Menu events arrive on the main thread;
// refresh_tray may be called from any thread.

#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/time.h"
#include "core/record/privacy.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/shell.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/kv.h"

namespace vellumark::app {

inline constexpr const char* kTrayId = "vellumark-tray";

// "Memory: set up needed", "Memory: OFF", "Memory: paused until 3:20 PM" (the end's local
// time of day) or "Memory: ON".
std::string status_label(bool consent, const PrivacySettings& settings, DateTime now, Clock& zone);
// "%-I:%M %p" of the local time at `utc`.
std::string local_clock_time(DateTime utc, Clock& zone);

Menu build_tray_menu(const AppHandle& app);
// Fails with the shell's error (set-up then stops).
Result<void> create_tray(const AppHandle& app);
// Replaces the tray's whole menu; silent when there is no tray or the shell refuses.
void refresh_tray(const AppHandle& app);
// The menu-event handler.
void on_tray_menu(const AppHandle& app, const std::string& item_id);

// Pauses capture until `until` (resumes when none), switching memory on; refreshes the tray
// and emits "status-changed". A failed save returns its text and changes nothing.
Result<void> refresh_status(const AppHandle& app, std::optional<DateTime> until);

// 06:00 tomorrow, local time, as UTC. Where 06:00 is skipped by a daylight-saving change the
// pause ends when the skipped hour ends; where it occurs twice, at the first.
DateTime pause_until(Clock& clock);

// Sets quitting, then restarts into the installed update (or the running program).
void restart_app(const AppHandle& app);

}  // namespace vellumark::app
