#pragma once
// The small commands with which the quick page manages its own window: which surface the
// shortcut opens, hiding with the query remembered, resizing to its content, a quick look at
// a file, the grace period of a drag, and handing the query over to the main window. All
// immediate.

#include <optional>
#include <string>

#include "desktop/commands/quick/quick_state_param.h"

namespace vellumark::app {

// "quick" or "window".
std::string quick_mode(AppState& state, const AppHandle& app);
// Stores "window" for exactly "window", "quick" for anything else, then rebuilds the tray
// menu; a failed write is the call's failure (and the tray is left as it was).
Result<void> set_quick_mode(AppState& state, const AppHandle& app, std::string mode);
Result<void> quick_hide(QuickState& quick, const AppHandle& app, std::optional<std::string> query);
// 760 wide, the height held within 72 … 600.
Result<void> quick_resize(const AppHandle& app, double height);
// Lets the bar stack like other windows and keeps it open for 1.5 s while the previewer
// takes the focus, then hands the file to the previewer (which refuses a path that is gone).
Result<void> quick_preview(QuickState& quick, const AppHandle& app, std::string path);
Result<void> quick_dragging(QuickState& quick, const AppHandle& app);
Result<void> quick_drag_done(QuickState& quick, const AppHandle& app);
// Remembers the query, hides the bar and shows the main window at "search?q=" and the
// query form-encoded.
Result<void> quick_open_in_app(QuickState& quick, const AppHandle& app, std::string query);

void add_quick_window_commands(CommandTable& table);

}  // namespace vellumark::app
