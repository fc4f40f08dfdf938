#pragma once
// The global shortcut: keys that bring the application forward from any other program. One
// interface, so that a session where X11 key grabs do not reach other programs (Wayland) can
// be given another way of binding them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark::app {

// "Alt+Space" as GTK writes it ("<Alt>space"); "CmdOrCtrl+Q" as "<Control>q". Empty for a
// text that is no accelerator.
std::string gtk_accelerator(std::string_view accelerator);

class GlobalShortcut {
 public:
  virtual ~GlobalShortcut() = default;
  // Binds `accelerator` ("Alt+Space"); `pressed` runs on the main thread with the time of the
  // key press as the display server counts it (0 when it gives none). Main thread. A later
  // binding replaces the handler. Fails when the keys are no accelerator, when the session
  // cannot bind them, or when another program holds them.
  virtual Result<void> bind(std::string_view accelerator,
                            std::function<void(std::uint32_t time)> pressed) = 0;
};

// Keybinder's key grabs on the X server (an X11 session only).
std::unique_ptr<GlobalShortcut> x11_global_shortcut();

}  // namespace vellumark::app
