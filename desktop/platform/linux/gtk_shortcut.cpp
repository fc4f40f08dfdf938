#include "desktop/platform/linux/gtk_shortcut.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cctype>

namespace vellumark::app {

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    size_t plus = rest.find('+');
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    std::string_view mod = rest.substr(0, plus);
    if (mod == "Alt")
      out += "<Alt>";
    else if (mod == "Ctrl" || mod == "Control" || mod == "CmdOrCtrl" || mod == "CommandOrControl")
      out += "<Control>";
    else if (mod == "Shift")
      out += "<Shift>";
    else if (mod == "Super" || mod == "Cmd" || mod == "Command")
      out += "<Super>";
    else
      return {};
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return {};
  std::string key(rest);
  if (key == "Space")
    key = "space";
  else if (key.size() == 1)
    key[0] = static_cast<char>(std::tolower(key[0]));
  return out + key;
}

namespace {

class KeybinderShortcut : public GlobalShortcut {
 public:
  Result<void> bind(std::string_view accelerator,
                    std::function<void(std::uint32_t)> pressed) override {
    const std::string keys = gtk_accelerator(accelerator);
    if (keys.empty()) return fail("not a shortcut: " + std::string(accelerator));
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
      return fail("global shortcuts need an X11 session");
    static bool initialised = false;
    if (!initialised) {
      keybinder_init();
      initialised = true;
    }
    pressed_ = std::move(pressed);
    if (!keybinder_bind(
            keys.c_str(),
            +[](const char*, void* data) {
              auto* self = static_cast<KeybinderShortcut*>(data);
              if (self->pressed_) self->pressed_(keybinder_get_current_event_time());
            },
            this))
      return fail("the shortcut " + std::string(accelerator) + " is held by another application");
    return {};
  }

 private:
  std::function<void(std::uint32_t)> pressed_;
};

}  // namespace

std::unique_ptr<GlobalShortcut> x11_global_shortcut() {
  return std::make_unique<KeybinderShortcut>();
}

}  // namespace vellumark::app
