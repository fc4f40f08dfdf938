#include "desktop/app/window.h"

#include <charconv>

#include "core/base/log.h"
#include "desktop/app/config.h"
#include "desktop/state/kv.h"

namespace vellumark::app {
void show_main_window(const AppHandle& app, std::optional<std::string> route) {
  Shell& shell = *app.shell;
  shell.set_activation_policy(ActivationPolicy::regular);
  if (shell.window_exists(kMainWindow)) {
    shell.show_window(kMainWindow);
    shell.unminimize_window(kMainWindow);
    shell.focus_window(kMainWindow);
  }
  Shell* s = &shell;
  shell.run_on_main([s] { s->activate_app(); });
  if (route) (void)shell.emit("navigate", Json(*route));
}

void on_second_launch(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

void hide_main_window(const AppHandle& app) {
  app.shell->hide_window(kMainWindow);
  app.shell->set_activation_policy(ActivationPolicy::accessory);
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
    hide_quick_window(app);
  } else if (event.kind == Kind::files_dropped && event.label == kMainWindow) {
    Json paths = Json::array();
    for (const auto& p : event.paths) paths.push_back(p);
    (void)app.shell->emit("files-dropped", paths);
  }
}

void create_quick_window(const AppHandle& app) {
  WindowSpec spec;
  spec.label = std::string(kQuickWindow);
  spec.page = "quick.html";
  spec.title = "Vellumark";
  spec.width = 680;
  spec.height = 420;
  spec.visible = false;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.center = true;
  spec.file_drop = false;
  if (auto made = app.shell->create_window(spec); !made)
    logger("vellumark_app")
        ->warn("quick-search window could not be made: {}", to_string(made.error()));
}

void show_quick_window(const AppHandle& app) {
  if (!has_consent(app.state->engine) || !read_kv(app.state->engine, "onboarding_done")) {
    show_main_window(app);
    return;
  }
  app.shell->show_window(kQuickWindow);
  app.shell->focus_window(kQuickWindow);
  Shell* s = app.shell;
  s->run_on_main([s] { s->activate_app(); });
  (void)app.shell->emit("quick-show", nullptr);
}

void hide_quick_window(const AppHandle& app) {
  app.shell->hide_window(kQuickWindow);
  (void)app.shell->emit_to(kMainWindow, "quick-hidden", nullptr);
  if (!app.shell->window_visible(kMainWindow)) {
    Shell* s = app.shell;
    s->run_on_main([s] { s->hide_app(); });
  }
}

void on_global_shortcut(const AppHandle& app) {
  if (app.state->shortcut_practice.load(std::memory_order_relaxed)) {
    (void)app.shell->emit("shortcut-pressed", nullptr);
    return;
  }
  const bool window = read_shortcut_opens(app) == "window";
  const std::string_view label = window ? kMainWindow : kQuickWindow;
  if (app.shell->window_visible(label)) {
    if (window)
      hide_main_window(app);
    else
      hide_quick_window(app);
  } else if (window) {
    show_main_window(app);
  } else {
    show_quick_window(app);
  }
}

}  // namespace vellumark::app
