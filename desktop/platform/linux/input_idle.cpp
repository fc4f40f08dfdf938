/*
 * Asks the X server how long ago input last arrived, over a connection that the first successful
 * call opens and the destructor closes. A failed open stores nothing, so the next call tries
 * again, while a missing extension is remembered for the object's life.
 */
#include "desktop/platform/linux/input_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vellumark::app {

XssInputIdle::~XssInputIdle() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<double> XssInputIdle::seconds_since_input() {
  if (display_ == nullptr) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    int event_base = 0, error_base = 0;
    has_extension_ = XScreenSaverQueryExtension(d, &event_base, &error_base) != 0;
    display_ = d;
  }
  if (!has_extension_) return std::nullopt;
  Display* d = static_cast<Display*>(display_);
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<double> seconds;
  // The counter is in milliseconds: 1500 becomes 1.5.
  if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) != 0)
    seconds = static_cast<double>(info->idle) / 1000.0;
  XFree(info);
  return seconds;
}

}  // namespace vellumark::app
