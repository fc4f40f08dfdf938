#pragma once
// The pages' theme: GTK's process-wide preference for dark, which every web view's
// prefers-color-scheme follows (so the screenshot card follows the main window's choice too).
// "dark" or "light" as a page asks (window.set_theme); asked for none, it follows the
// desktop's color-scheme of the XDG settings portal, read at start and on every change, light
// where there is no portal.
//
// Main thread only; start() once GTK is up. The destructor stops listening to the portal.

#include <gio/gio.h>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark::app {

class DesktopTheme {
 public:
  DesktopTheme() = default;
  ~DesktopTheme();
  DesktopTheme(const DesktopTheme&) = delete;
  DesktopTheme& operator=(const DesktopTheme&) = delete;

  // Follows the desktop's scheme from now on: now, and at every change.
  void start();
  // window.set_theme: "light" or "dark", or null for the desktop's.
  Result<void> set(const Json& theme);

 private:
  // Asks the portal for the desktop's scheme (ReadOne, or Read of older portals); light when
  // there is no portal or no such setting. The answer counts only while the theme still
  // follows the desktop.
  void read_desktop_scheme(const char* method = "ReadOne");

  bool follows_desktop_ = true;
  GDBusConnection* bus_ = nullptr;
  guint portal_signal_ = 0;
};

}  // namespace vellumark::app
