#pragma once
// The window operations the core of the application uses: the second-launch callback and
// the window-event handler with its three cases. Showing and hiding the main window with
// the close hint (state/windows.h) and the quick-search window (quick/quick_window.h) are
// included.
//
// Every operation may be called from any thread; the shell carries window work out on the
// main thread. None reports a failure to its caller.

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

}  // namespace vellumark::app
