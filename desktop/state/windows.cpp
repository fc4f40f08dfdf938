#include "desktop/state/windows.h"

#include "desktop/state/events.h"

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
  if (route) (void)emit_navigate(app, *route);
}

void hide_main_window(const AppHandle& app) {
  app.shell->hide_window(kMainWindow);
  app.shell->set_activation_policy(ActivationPolicy::accessory);
}

}  // namespace vellumark::app
