#pragma once
// The background update task: every six hours, while no update waits for a restart, asks
// the self-update facility for a newer version, downloads and installs it, and announces it
// (AppState.update_ready and update_notes, the tray's restart item, "update-ready").
// On an installation its installer owns (the Debian package), a newer version is only
// announced, as one to get through the package manager (AppState.update_available, a tray
// line, "update-available"); nothing is downloaded.

#include <chrono>

#include "desktop/platform/updater.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

inline constexpr std::chrono::seconds kUpdateInterval{21'600};

// The updater's settings from the built-in configuration.
UpdaterSettings updater_settings();

// Steps 1 to 6 once: true when an update was installed (or, on an installer-owned
// installation, found) and announced now. Every failure is silent. A version that is not
// newer than the running one is never installed. Once an update is announced, no pass
// checks again.
bool update_pass(const AppHandle& app, const UpdaterSettings& settings);

// Runs passes six hours apart for the life of the process (until quitting is set).
void update_task(const AppHandle& app, const UpdaterSettings& settings);

}  // namespace vellumark::app
