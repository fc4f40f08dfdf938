#pragma once
// The window operations the core of the application uses: bringing the main window forward,
// the second-launch callback, the window-event handler with its three cases, the close
// hint, and the quick-search window's show, hide and shortcut handling.
//
// Every operation may be called from any thread; the shell carries window work out on the
// main thread. None reports a failure to its caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/shell.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// Shows, un-minimises and focuses the main window (the Dock icon returns), brings the
// application forward and, with a route, emits "navigate" with it.
void show_main_window(const AppHandle& app, std::optional<std::string> route = std::nullopt);
// The single-instance callback: the second start's arguments and folder are not looked at.
void on_second_launch(const AppHandle& app, const std::vector<std::string>& args,
                      const std::string& cwd);

// Closing "main" hides it or shows the close hint; "quick" losing focus hides it; files
// dropped on "main" are announced as "files-dropped" with their paths. Nothing else.
void on_window_event(const AppHandle& app, const WindowEvent& event);
void close_hint(const AppHandle& app);
// The count of close hints shown, as "close_hints_shown" holds it: an unsigned 32-bit
// decimal with an optional leading "+"; any other text (and none) counts as 0.
std::uint32_t close_hints_count(const std::optional<std::string>& stored);
void hide_main_window(const AppHandle& app);

void create_quick_window(const AppHandle& app);
void show_quick_window(const AppHandle& app);
void hide_quick_window(const AppHandle& app);
// The "Alt+Space" handler.
void on_global_shortcut(const AppHandle& app);

}  // namespace vellumark::app
