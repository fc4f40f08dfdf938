#include "desktop/app/grab_card.h"

#include <cmath>
#include <limits>

#include "core/base/log.h"
#include "desktop/app/config.h"

namespace vellumark::app {
namespace {

// Truncates toward zero after clamping to the 32-bit range; not a number gives 0.
int scaled(double scale, int logical) {
  double v = scale * logical;
  if (std::isnan(v)) return 0;
  v = std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                 static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(v);
}

}  // namespace

WindowSpec grab_card_spec(std::int64_t event_id) {
  WindowSpec spec;
  spec.label = std::string(kGrabCardWindow);
  spec.page = "grab-card.html?id=" + std::to_string(event_id);
  spec.title = "Vellumark";
  spec.width = 340;
  spec.height = 150;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.focus = false;
  spec.visible = false;
  spec.center = false;
  spec.file_drop = false;
  return spec;
}

std::pair<int, int> grab_card_position(const Monitor& m) {
  return {m.x + m.width - scaled(m.scale, 364), m.y + m.height - scaled(m.scale, 222)};
}

void show_grab_card(const AppHandle& app, std::int64_t event_id) {
  Shell& shell = *app.shell;
  if (shell.window_exists(kGrabCardWindow)) shell.close_window(kGrabCardWindow);
  if (auto made = shell.create_window(grab_card_spec(event_id)); !made) {
    logger("vellumark_app::grab_card")->warn("grab card could not be shown");
    return;
  }
  std::optional<Monitor> monitor;
  if (shell.window_exists(kMainWindow)) monitor = shell.window_monitor(kMainWindow);
  if (!monitor) monitor = shell.primary_monitor();
  if (monitor) {
    auto [x, y] = grab_card_position(*monitor);
    shell.move_window(kGrabCardWindow, x, y);
  }
  shell.show_window(kGrabCardWindow);
}

}  // namespace vellumark::app
