#pragma once
// A desktop of a test's own for the real GTK shell: a private X display, a private session
// bus and a temporary home, put into this process's environment (GTK and GLib read it at
// their first use), without the user's data and cache folders. The variables stay set when
// the object ends.

#include <stdlib.h>

#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"

namespace vellumark::app {

struct PrivateDesktop {
  vellumark::testing::Xvfb xvfb;
  vellumark::testing::DbusDaemon bus;
  vellumark::testing::TempDir home;

  PrivateDesktop() {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
};

}  // namespace vellumark::app
