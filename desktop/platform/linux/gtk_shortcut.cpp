/*
 * Turns accelerator text into GTK's notation and binds it in one of two ways behind the same
 * interface. Both ways translate the text first and fail on an empty translation before touching
 * anything outside the object. The X11 way grabs the keys in this process and calls the stored
 * handler; the GNOME way only writes desktop settings, so its binding does not depend on the
 * object that made it.
 */
#include "desktop/platform/linux/gtk_shortcut.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cctype>
#include <string_view>
#include <vector>

namespace vellumark::app {

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  // Each pass strips one modifier: "Ctrl+Shift+K" gives "<Control>", then "<Shift>", and leaves
  // "K", for "<Control><Shift>k". Names match by exact case, and an unknown one empties the whole
  // result.
  while (true) {
    size_t plus = rest.find('+');
    // A plus at the very end belongs to the key, so "Ctrl++" becomes "<Control>+". It also means
    // the loop never uses up the text: only an empty input is empty below.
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
    // Checked before Keybinder is initialised, since it works on an X display.
    if (!display || !GDK_IS_X11_DISPLAY(display))
      return fail("global shortcuts need an X11 session");
    // Shared by all instances, so the library is initialised once per process; calls on the main
    // thread alone make a plain flag enough.
    static bool initialised = false;
    if (!initialised) {
      keybinder_init();
      initialised = true;
    }
    pressed_ = std::move(pressed);
    // Keybinder keeps the bare `this`, so the object must stay alive while its keys are bound.
    if (!keybinder_bind(
            keys.c_str(),
            +[](const char*, void* data) {
              auto* self = static_cast<KeybinderShortcut*>(data);
              if (self->pressed_) self->pressed_(keybinder_get_current_event_time());
            },
            this))
      return fail("the shortcut " + std::string(accelerator) + " is held by another application");
    // Recorded only on success, so `unbind` after a failed first `bind` has nothing to release.
    bound_ = keys;
    return {};
  }

  Result<void> unbind() override {
    if (!bound_.empty()) keybinder_unbind_all(bound_.c_str());
    bound_.clear();
    return {};
  }

 private:
  std::function<void(std::uint32_t)> pressed_;
  std::string bound_;
};

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomKeybinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

class GnomeKeybinding : public GlobalShortcut {
 public:
  explicit GnomeKeybinding(std::string program) : program_(std::move(program)) {}

  Result<void> bind(std::string_view accelerator,
                    std::function<void(std::uint32_t)>) override {
    const std::string keys = gtk_accelerator(accelerator);
    if (keys.empty()) return fail("not a shortcut: " + std::string(accelerator));
    if (!schemas_present())
      return fail("the desktop's keyboard-shortcut settings (" + std::string(kMediaKeys) +
                  ") are not installed");
    // The schema has no fixed path, so one must be given.
    GSettings* binding = g_settings_new_with_path(kCustomKeybinding, kGnomeKeybindingPath);
    // Quoting keeps a path with spaces one word: /opt/my app/v becomes '/opt/my app/v' before the
    // switch is added.
    gchar* quoted = g_shell_quote(program_.c_str());
    const std::string command = std::string(quoted) + " --quick-bar";
    g_free(quoted);
    g_settings_set_string(binding, "name", "Vellumark Quick Search");
    g_settings_set_string(binding, "command", command.c_str());
    g_settings_set_string(binding, "binding", keys.c_str());
    g_object_unref(binding);
    // Listed last, so that the desktop finds the entry already filled in.
    edit_list(true);
    // Settings are written asynchronously; this waits until they are out, even if the process ends
    // soon after.
    g_settings_sync();
    return {};
  }

  // Uses the fixed path and no stored state, so a new process can remove what an earlier one
  // bound. The path leaves the list before its values are reset, the reverse of `bind`.
  Result<void> unbind() override {
    if (!schemas_present()) return {};
    edit_list(false);
    GSettings* binding = g_settings_new_with_path(kCustomKeybinding, kGnomeKeybindingPath);
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(binding, key);
    g_object_unref(binding);
    g_settings_sync();
    return {};
  }

 private:
  // GSettings aborts the program when asked for a schema that is not installed, so both are looked
  // up before any settings object is made.
  static bool schemas_present() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    for (const char* id : {kMediaKeys, kCustomKeybinding}) {
      GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
      if (schema == nullptr) return false;
      g_settings_schema_unref(schema);
    }
    return true;
  }

  // Adds our path to the desktop's list of custom keybindings, or takes it out; the user's
  // other keybindings stay as they are.
  static void edit_list(bool ours_in) {
    GSettings* media = g_settings_new(kMediaKeys);
    gchar** paths = g_settings_get_strv(media, "custom-keybindings");
    // Borrows the strings of `paths`, which may therefore be freed only after the list is written.
    std::vector<const gchar*> kept;
    bool present = false;
    for (gchar** p = paths; *p; ++p) {
      if (std::string_view(*p) == kGnomeKeybindingPath) {
        present = true;
        if (!ours_in) continue;
      }
      kept.push_back(*p);
    }
    if (ours_in && !present) kept.push_back(kGnomeKeybindingPath);
    // Writes only when membership changes: binding again leaves the list untouched.
    if (present != ours_in) {
      kept.push_back(nullptr);
      g_settings_set_strv(media, "custom-keybindings", kept.data());
    }
    g_strfreev(paths);
    g_object_unref(media);
  }

  std::string program_;
};

}  // namespace

std::unique_ptr<GlobalShortcut> x11_global_shortcut() {
  return std::make_unique<KeybinderShortcut>();
}

std::unique_ptr<GlobalShortcut> gnome_keybinding_shortcut(std::string program) {
  return std::make_unique<GnomeKeybinding>(std::move(program));
}

}  // namespace vellumark::app
