#pragma once
// The application's windows by label, and bringing the main window forward or putting it
// away, which the tray, the shortcut, the quick-search bar and the commands all do.
//
// May be called from any thread; the shell carries the window work out on the main thread.
// Nothing is reported to the caller: the shell's failures are dropped.

#include <cstdint>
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

// What closing the main window does: hides it, or, after onboarding and fewer than three
// hints shown, asks the page to show the close hint.
void close_hint(const AppHandle& app);
// The count of close hints shown, as "close_hints_shown" holds it: an unsigned 32-bit
// decimal with an optional leading "+"; any other text (and none) counts as 0.
std::uint32_t close_hints_count(const std::optional<std::string>& stored);

}  // namespace vellumark::app
