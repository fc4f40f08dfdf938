#pragma once
// The application's windows by label, and bringing the main window forward or putting it
// away, which the tray, the shortcut, the quick-search bar and the commands all do.
//
// May be called from any thread; the shell carries the window work out on the main thread.
// Nothing is reported to the caller: the shell's failures are dropped.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/state/app_handle.h"

namespace vellumark::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kQuickWindow = "quick";
inline constexpr std::string_view kGrabCardWindow = "grab-card";

// Shows, un-minimises and focuses the main window (the Dock icon returns), brings the
// application forward and, with a route, sends the main window "navigate" with it.
void show_main_window(const AppHandle& app, std::optional<std::string> route = std::nullopt);
// Hides the main window, then the Dock icon.
void hide_main_window(const AppHandle& app);

}  // namespace vellumark::app
