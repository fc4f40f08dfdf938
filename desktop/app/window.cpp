#include "desktop/app/window.h"

#include <charconv>

#include "core/base/log.h"
#include "desktop/app/config.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/events.h"
#include "desktop/state/kv.h"

namespace vellumark::app {

void on_second_launch(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

std::uint32_t close_hints_count(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view digits = *stored;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  std::uint32_t count = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 0;
  return count;
}

void close_hint(const AppHandle& app) {
  std::uint32_t shown = 0;
  std::optional<std::string> onboarding;
  {
    auto e = app.state->engine->lock();
    if (auto v = e->store().kv_get("close_hints_shown"); v) shown = close_hints_count(*v);
    if (auto v = e->store().kv_get("onboarding_done"); v) onboarding = *v;
  }
  if (shown >= 3) {
    hide_main_window(app);
  } else if (onboarding) {
    (void)emit_close_hint(app);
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
    if (app.state) app.state->handed_files->add(event.paths);
    (void)emit_files_dropped(app, event.paths);
  }
}

}  // namespace vellumark::app
