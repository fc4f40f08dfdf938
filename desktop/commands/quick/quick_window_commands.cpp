/*
 * Lets the quick page steer its own window and the setting for what the shortcut opens. The
 * commands keep no state here: they go through the shell, the tray, the engine's key-value store
 * and the shared quick-window helpers. Those that take the focus elsewhere first ask for a grace
 * period, which keeps the bar open meanwhile.
 */
#include "desktop/commands/quick/quick_window_commands.h"

#include <algorithm>

#include "core/base/path_text.h"
#include "core/base/url.h"
#include "desktop/commands/library/preview.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/kv.h"
#include "desktop/state/windows.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {

namespace {

constexpr std::string_view kShortcutOpensKey = "shortcut_opens";
// An upper bound for a drag whose end is never reported; quick_drag_done normally ends the grace
// sooner.
constexpr std::chrono::seconds kDragGrace{30};
// The previewer's window takes the focus a moment after the bar hands it the file.
constexpr std::chrono::milliseconds kPreviewGrace{1500};

}  // namespace

std::string quick_mode(AppState&, const AppHandle& app) {
  return read_shortcut_opens(app);
}

Result<void> set_quick_mode(AppState& state, const AppHandle& app, std::string mode) {
  const std::string stored = mode == "window" ? "window" : "quick";
  {
    // The block lets go of the engine before the tray is rebuilt, and a failed write returns from
    // inside it.
    auto e = state.engine->lock();
    if (auto saved = e->store().kv_set(kShortcutOpensKey, stored); !saved) return saved;
  }
  refresh_tray(app);
  return {};
}

Result<void> quick_hide(QuickState&, const AppHandle& app, std::optional<std::string> query) {
  remember_query_and_hide(app, query.value_or(""));
  return {};
}

Result<void> quick_resize(const AppHandle& app, double height) {
  // A resize that arrives after the window is gone is a success with nothing to do.
  if (!app.shell->window_exists(kQuickWindow)) return {};
  // Held in range before the cast, since converting a double too large for an int is undefined. A
  // height of 20 becomes 72, 900 becomes 600, and 100.9 is cut to 100.
  const double held = std::clamp(height, double{kQuickMinHeight}, double{kQuickMaxHeight});
  app.shell->set_window_size(kQuickWindow, kQuickWidth, static_cast<int>(held));
  return {};
}

Result<void> quick_preview(QuickState&, const AppHandle& app, std::string path) {
  // Checked first, so a refused path leaves the window's grace and pinning as they were.
  auto file = page_path(path);
  if (!file) return fail(file.error());
  keep_quick_open(app, kPreviewGrace);
  // Pinned above everything, the bar would cover the preview; the next show pins it again.
  pin_quick_window(app, false);
  return quick_look_preview(*app.platform, *file);
}

Result<void> quick_dragging(QuickState&, const AppHandle& app) {
  keep_quick_open(app, kDragGrace);
  return {};
}

// The grace is ended before the focus check, so that the drag no longer counts as a reason to stay
// open.
Result<void> quick_drag_done(QuickState&, const AppHandle& app) {
  end_keep_open(app);
  hide_quick_if_unfocused(app);
  return {};
}

Result<void> quick_open_in_app(QuickState&, const AppHandle& app, std::string query) {
  // The route is built before the query is moved away on the next line; swapping the two would
  // search for whatever the move left behind.
  std::string route = "search?q=" + form_urlencode(query);
  remember_query_and_hide(app, std::move(query));
  show_main_window(app, std::move(route));
  return {};
}

void add_quick_window_commands(CommandTable& table) {
  table.add(command("quick_mode", Mode::immediate, &quick_mode));
  table.add(command("set_quick_mode", Mode::immediate, &set_quick_mode, {"mode"}));
  table.add(command("quick_hide", Mode::immediate, &quick_hide, {"query"}));
  table.add(command("quick_resize", Mode::immediate, &quick_resize, {"height"}));
  table.add(command("quick_preview", Mode::immediate, &quick_preview, {"path"}));
  table.add(command("quick_dragging", Mode::immediate, &quick_dragging));
  table.add(command("quick_drag_done", Mode::immediate, &quick_drag_done));
  table.add(command("quick_open_in_app", Mode::immediate, &quick_open_in_app, {"query"}));
}

}  // namespace vellumark::app
