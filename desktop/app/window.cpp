#include "desktop/app/window.h"

#include <charconv>

#include "core/base/log.h"
#include "desktop/app/config.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/kv.h"

namespace vellumark::app {

void on_second_launch(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

void close_hint(const AppHandle& app) {
  std::int64_t shown = 0;
  std::optional<std::string> onboarding;
  {
    auto e = app.state->engine->lock();
    if (auto v = e->store().kv_get("close_hints_shown"); v && *v) {
      const std::string& t = **v;
      if (std::from_chars(t.data(), t.data() + t.size(), shown).ec != std::errc{}) shown = 0;
    }
    if (auto v = e->store().kv_get("onboarding_done"); v) onboarding = *v;
  }
  if (shown >= 3) {
    hide_main_window(app);
  } else if (onboarding) {
    (void)app.shell->emit("close-hint", nullptr);
  } else {
    hide_main_window(app);
  }
}

void on_window_event(const AppHandle& app, const WindowEvent& event) {
  using Kind = WindowEvent::Kind;
  if (event.kind == Kind::close_requested && event.label == kMainWindow) {
    close_hint(app);
  } else if (event.kind == Kind::focus_lost && event.label == kQuickWindow) {
    on_quick_focus_lost(app);
  } else if (event.kind == Kind::files_dropped && event.label == kMainWindow) {
    Json paths = Json::array();
    for (const auto& p : event.paths) paths.push_back(p);
    (void)app.shell->emit("files-dropped", paths);
  }
}

}  // namespace vellumark::app
