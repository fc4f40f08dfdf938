#pragma once
// Input idle time on Linux: the X11 screen-saver extension's idle counter of the display.

#include "desktop/platform/input_idle.h"

namespace vellumark::app {

class XssInputIdle final : public InputIdle {
 public:
  XssInputIdle() = default;
  ~XssInputIdle() override;
  XssInputIdle(const XssInputIdle&) = delete;
  XssInputIdle& operator=(const XssInputIdle&) = delete;

  // Opens its own connection to the display named by DISPLAY on first use (and tries again
  // at later calls while there is none). None without a display or without the extension.
  // Not thread-safe: one thread asks (the presence collector).
  std::optional<double> seconds_since_input() override;

 private:
  void* display_ = nullptr;  // Display*, kept out of this header
  bool has_extension_ = false;
};

}  // namespace vellumark::app
