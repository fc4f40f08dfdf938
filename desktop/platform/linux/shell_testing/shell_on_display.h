#pragma once
// For tests of the real shell: this process on a private X display, bus and home, and a run of
// the shell with the test's driver on a thread of its own.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/xvfb.h"
#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app::testing {

// GTK, GLib and WebKit read these once, when first asked: set them before the shell runs. The
// home's own folders take the place of the user's (settings, data, cache).
inline void use_private_desktop(const vellumark::testing::Xvfb& xvfb,
                                const vellumark::testing::DbusDaemon& bus,
                                const std::filesystem::path& home) {
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
}

// Runs the shell until it is told to end (the driver ends with shell.exit); the driver starts
// once the shell is set up. The run's status.
inline int run_with_driver(GtkShell& shell, const std::function<void()>& drive) {
  std::thread driver;
  const int status = shell.run(
      [&]() -> Result<void> {
        driver = std::thread(drive);
        return {};
      },
      [](std::vector<std::string>, std::string) {}, [](const WindowEvent&) {}, [] {});
  if (driver.joinable()) driver.join();
  return status;
}

}  // namespace vellumark::app::testing
