/*
 * Brings the main window forward, puts it away, and decides on closing whether to hide it or ask
 * the page for a hint.
 */
#include "desktop/state/windows.h"

#include <charconv>

#include "desktop/state/events.h"

namespace vellumark::app {

void show_main_window(const AppHandle& app, std::optional<std::string> route) {
  Shell& shell = *app.shell;
  shell.set_activation_policy(ActivationPolicy::regular);
  // Without the window this part is skipped, but the application is still activated and the route
  // still sent.
  if (shell.window_exists(kMainWindow)) {
    shell.show_window(kMainWindow);
    shell.unminimize_window(kMainWindow);
    shell.focus_window(kMainWindow);
  }
  // The task may run after this function has returned, so it captures the shell's pointer by
  // value, not a local reference.
  Shell* s = &shell;
  shell.run_on_main([s] { s->activate_app(); });
  if (route) (void)emit_navigate(app, *route);
}

void hide_main_window(const AppHandle& app) {
  app.shell->hide_window(kMainWindow);
  app.shell->set_activation_policy(ActivationPolicy::accessory);
}

std::uint32_t close_hints_count(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view digits = *stored;
  // from_chars accepts no leading plus, so it is removed first: "+2" gives 2, while "4294967296"
  // overflows and gives 0.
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
    // The engine is locked for the two reads only and released before any window work. A failed
    // read leaves the default, 0 or none.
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

}  // namespace vellumark::app
