#pragma once
// The web-view application shell: windows with web views serving the embedded pages, the
// events sent to them, the application menu, the tray icon with its menu, the global
// shortcut, single instance, and running work on the main thread.
//
// Thread-safety: every operation may be called from any thread. Operations on windows,
// menus and the tray are carried out on the main thread (the shell posts them there when
// called elsewhere and does not wait for them); queries answer from the shell's own record
// of what exists. Handlers given to the shell are called on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark::app {

// A window to build. Sizes and positions are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // an embedded page with its query, e.g. "grab-card.html?id=7"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool visible = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool focus = true;  // takes focus when shown
  bool center = true;
  bool file_drop = true;  // files may be dropped on its web view
  // The window and its web view let the desktop show through where the page draws nothing
  // (where the screen composites; elsewhere the window stays opaque).
  bool transparent = false;
  // Shown on every workspace, and kept out of the taskbar and the pager.
  bool all_workspaces = false;
  // The page draws the title bar itself (drag regions and caption buttons): the window's
  // own title bar is left empty.
  bool page_title_bar = false;

  bool operator==(const WindowSpec&) const = default;
};

// A monitor in physical pixels with its scale factor.
struct Monitor {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;

  bool operator==(const Monitor&) const = default;
};

// A point on the screen in physical pixels.
struct ScreenPoint {
  int x = 0;
  int y = 0;

  bool operator==(const ScreenPoint&) const = default;
};

struct WindowEvent {
  enum class Kind { close_requested, focus_lost, files_dropped };
  std::string label;
  Kind kind;
  std::vector<std::string> paths;  // files_dropped only
};

struct MenuItem {
  enum class Kind { item, separator, standard };
  Kind kind = Kind::item;
  // For items the id reported when chosen; for standard items their role: "hide", "quit",
  // "undo", "redo", "cut", "copy", "paste", "select_all".
  std::string id;
  std::string label;
  bool enabled = true;
  std::string accelerator;  // shown next to the label, e.g. "Alt+Space"; may be empty

  bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

struct Submenu {
  std::string title;
  Menu items;
};

struct TrayIcon {
  std::string id;
  std::string tooltip;
  std::span<const std::uint8_t> png;  // the icon image
};

// With the Dock policy of desktops that have one: regular shows the application's icon,
// accessory hides it while only the tray shows.
enum class ActivationPolicy { regular, accessory };

using WindowEventHandler = std::function<void(const WindowEvent& event)>;
using TrayMenuHandler = std::function<void(const std::string& item_id)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // The process's command-line arguments after the program name.
  virtual std::vector<std::string> args() = 0;
  // The folder of the application's resources, when it has one: share/vellumark under the
  // install prefix of an installed program, the executable's folder in the build tree.
  virtual std::optional<std::filesystem::path> resource_dir() = 0;

  // Runs `task` on the main thread, later (never inside the caller).
  virtual void run_on_main(std::function<void()> task) = 0;

  // Sends an event to every window's pages; `payload` is any JSON value (null for none).
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               const Json& payload) = 0;

  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual bool window_visible(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  virtual void close_window(std::string_view label) = 0;
  // Moves the window's top-left corner to a physical position.
  virtual void move_window(std::string_view label, int x, int y) = 0;
  virtual std::optional<Monitor> window_monitor(std::string_view label) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // Where the mouse pointer is; none when it cannot be read.
  virtual std::optional<ScreenPoint> pointer_position() = 0;
  // Every monitor, in the display's order; none when the list cannot be had.
  virtual std::optional<std::vector<Monitor>> monitors() = 0;
  // Whether the window has the keyboard focus; none when there is no such window or the
  // answer cannot be had.
  virtual std::optional<bool> window_focused(std::string_view label) = 0;
  // Sets the inner size in logical pixels, also of a window the user may not resize.
  virtual void set_window_size(std::string_view label, int width, int height) = 0;
  // Pinned keeps the window above every other, full-screen ones included; unpinned it
  // stacks like any window.
  virtual void set_window_pinned(std::string_view label, bool pinned) = 0;

  virtual void set_activation_policy(ActivationPolicy policy) = 0;
  // Brings the application to the front, ignoring other applications; and hides it.
  virtual void activate_app() = 0;
  virtual void hide_app() = 0;

  virtual Result<void> set_app_menu(std::vector<Submenu> menu) = 0;
  virtual Result<void> create_tray(const TrayIcon& icon, Menu menu, TrayMenuHandler on_item) = 0;
  virtual bool tray_exists(std::string_view id) = 0;
  // Replaces the tray icon's whole menu.
  virtual Result<void> set_tray_menu(std::string_view id, Menu menu) = 0;

  // Binds a global shortcut such as "Alt+Space"; fails when the text is no shortcut or
  // another application holds it.
  virtual Result<void> register_shortcut(std::string_view accelerator,
                                         std::function<void()> handler) = 0;
  // Takes the global shortcut away where it outlives the program (a desktop's own keybinding
  // that runs it); nothing registered is no error.
  virtual Result<void> unregister_shortcut() = 0;

  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // Ends the event loop and starts `program` (the running one when none) in its place.
  virtual void restart(std::optional<std::filesystem::path> program) = 0;
};

}  // namespace vellumark::app
