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
  // Takes the binding away (when the program is to be removed); nothing bound is no error.
  // Main thread.
  virtual Result<void> unbind() = 0;
};

// Keybinder's key grabs on the X server (an X11 session only).
std::unique_ptr<GlobalShortcut> x11_global_shortcut();

// GNOME on Wayland, where no key grab reaches other programs: a custom keybinding in the
// desktop's own keyboard settings (org.gnome.settings-daemon.plugins.media-keys, at
// `kGnomeKeybindingPath`), named "Vellumark Quick Search", whose command runs `program`
// with `--quick-bar`; that second start hands the switch to the running instance, which
// runs the shortcut's handler (so `pressed` itself is never called here, and the key
// press's time is unknown). The keybinding lives in the user's settings, so it outlives the
// process: binding again rewrites it, unbinding removes it from the list and resets it.
inline constexpr const char* kGnomeKeybindingPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vellumark/";
std::unique_ptr<GlobalShortcut> gnome_keybinding_shortcut(std::string program);

}  // namespace vellumark::app
