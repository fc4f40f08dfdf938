#include "desktop/app/window.h"

#include <algorithm>

#include "desktop/platform/autostart.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/events.h"
#include "desktop/state/windows.h"

namespace vellumark::app {

void on_second_launch(const AppHandle& app, const std::vector<std::string>& args,
                      const std::string&) {
  if (std::ranges::find(args, kQuickBarArg) != args.end()) return on_global_shortcut(app);
  show_main_window(app);
}

void on_window_event(const AppHandle& app, const WindowEvent& event) {
  using Kind = WindowEvent::Kind;
  if (event.kind == Kind::close_requested && event.label == kMainWindow) {
    close_hint(app);
  } else if (event.kind == Kind::focus_lost && event.label == kQuickWindow) {
    on_quick_focus_lost(app);
  } else if (event.kind == Kind::files_dropped && event.label == kMainWindow) {
    if (app.state) app.state->handed_files->add(event.paths);
    (void)emit_files_dropped(app, event.paths);
  }
}

}  // namespace vellumark::app
