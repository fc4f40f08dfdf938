#pragma once
// The window operations the core of the application uses: the second-launch callback, the
// window-event handler with its three cases and the close hint. Showing and hiding the main
// window (state/windows.h) and the quick-search window (quick/quick_window.h) are included.
//
// Every operation may be called from any thread; the shell carries window work out on the
// main thread. None reports a failure to its caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/shell.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/windows.h"

namespace vellumark::app {

// The single-instance callback: the second start's arguments and folder are not looked at.
void on_second_launch(const AppHandle& app, const std::vector<std::string>& args,
                      const std::string& cwd);

// Closing "main" hides it or shows the close hint; "quick" losing focus hides it (after the
// grace period of a drag or a preview); files dropped on "main" are announced as
// "files-dropped" with their paths. Nothing else.
void on_window_event(const AppHandle& app, const WindowEvent& event);
void close_hint(const AppHandle& app);
// The count of close hints shown, as "close_hints_shown" holds it: an unsigned 32-bit
// decimal with an optional leading "+"; any other text (and none) counts as 0.
std::uint32_t close_hints_count(const std::optional<std::string>& stored);

}  // namespace vellumark::app
