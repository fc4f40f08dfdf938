#pragma once
// The shell on Linux: a GtkApplication (single instance over D-Bus, its "quit" action
// exported), GTK windows holding WebKitGTK web views that load the embedded pages from the
// "vellumark" URI scheme under the content security policy, the tray through
// ayatana-appindicator, the global shortcut through keybinder (X11), and the clipboard,
// dialogs and dragging files out through GTK.
//
// The windows' look: a window whose spec asks for the page's own title bar keeps
// client-side decorations with an empty title-bar widget, so the page's drag regions and
// caption buttons are its title bar (the resize edges stay GTK's). A press on an element
// carrying the window-drag attribute moves the window, a double press toggles maximising.
// The theme (the built-in window.set_theme) is GTK's process-wide preference for dark,
// which the web views' prefers-color-scheme follows: "dark" or "light" as asked; none
// follows the desktop's color-scheme of the XDG settings portal, read at start and on every
// change, light where there is no portal. Pages never navigate away from the application's
// own origin, and nothing outside is opened by the shell.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/clipboard.h"
#include "desktop/platform/dialogs.h"
#include "desktop/platform/drag_out.h"
#include "desktop/platform/embedded_asset.h"
#include "desktop/platform/linux/gtk_dialogs.h"
#include "desktop/platform/linux/gtk_shortcut.h"
#include "desktop/platform/page_call.h"
#include "desktop/platform/page_call_queue.h"
#include "desktop/platform/page_permissions.h"
#include "desktop/platform/shell.h"

namespace vellumark::app {

struct GtkShellConfig {
  std::string app_id;      // "app.vellumark.desktop"; also the windows' WM_CLASS
  WindowSpec main_window;  // created hidden before set-up runs
  // The policy of a response whose asset names none of its own.
  std::string content_security_policy;
  // The pages and their files, by the path of the request ("/index.html").
  AssetLookup assets;
  std::vector<std::string> args;  // after the program name
  std::string program;            // argv[0]
  // The windows whose pages may call the native side (commands and built-ins); calls from
  // any other window, or from a page not of the application's own origin, are dropped.
  std::vector<std::string> page_windows;
  // What those pages may call of the shell's built-ins.
  PagePermissions permissions;
  // The folder of the pages' local storage and WebKit's other website data, made private
  // (0700) before any page runs; empty: WebKit's own folder for the program. `before_storage`
  // runs first, once, in the instance that shows the windows (a second start hands over
  // and touches nothing); when it fails, the program stops with its message before any
  // window or page exists.
  std::filesystem::path web_data_dir;
  std::function<Result<void>()> before_storage;
  // Lets WebKitWebDriver drive the main window: its web view is made controlled by
  // automation and given to the automation session, and console messages are written to
  // standard output. Off, automation is refused.
  bool allow_automation = false;
};

class GtkShell : public Shell, public Clipboard, public Dialogs, public DragOut {
 public:
  explicit GtkShell(GtkShellConfig config);
  ~GtkShell() override;

  // Runs the event loop. `setup` runs once on the main thread after the configured windows
  // exist; its failure stops the program with its message. `on_second_launch` gets later
  // starts' arguments; `on_window_event` the three window events; `on_quit_action` runs
  // before the exported quit action, SIGTERM or SIGINT ends the loop. Once the loop has
  // ended the windows and the tray icon are taken off the screen and `on_stop` runs on the
  // main thread, before a restart replaces the process. Returns the exit code.
  int run(std::function<Result<void>()> setup,
          std::function<void(std::vector<std::string> args, std::string cwd)> on_second_launch,
          WindowEventHandler on_window_event, std::function<void()> on_quit_action,
          std::function<void()> on_stop = {});
  // The pages' calls of the application's commands, with the calling window's label,
  // through a page-call queue (page_call_queue.h): a call that `hands_off` names goes to the
  // handler at once on the main thread (it only starts work elsewhere); every other call runs
  // on the queue's thread "vm-commands", one after the other in the order they arrived. The
  // handler answers each call through its reply handle (from any thread). GTK work of a
  // command goes to the main thread through run_on_main; the main thread never waits for
  // "vm-commands". Set it before run().
  void set_command_handler(PageCallHandler handler, PageCallRouter hands_off = {});
  // The files of the application's origin that are made when asked for (the pages'
  // pictures): a request whose path `made.claims` is answered through `made.serve`, off the
  // main thread, when it comes from a page that may call the native side (a window of
  // `page_windows` showing the application's own page); from any other page it is not
  // found. Set it before run().
  void set_made_assets(MadeAssets made);
  // False when a command was still running when run() ended (it was left to itself).
  bool commands_stopped() const;
  // Whether one of our windows has the keyboard focus now. Any thread. (On Wayland nothing
  // else tells a program that its own window is in front.)
  bool has_focus() const;
  // The icon theme of GTK's settings ("Adwaita"), read on the main thread; empty when it
  // cannot be had.
  std::string icon_theme_name();

  // Shell
  std::vector<std::string> args() override;
  std::optional<std::filesystem::path> resource_dir() override;
  void run_on_main(std::function<void()> task) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override;
  Result<void> create_window(const WindowSpec& spec) override;
  bool window_exists(std::string_view label) override;
  bool window_visible(std::string_view label) override;
  void show_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  void move_window(std::string_view label, int x, int y) override;
  std::optional<Monitor> window_monitor(std::string_view label) override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<ScreenPoint> pointer_position() override;
  std::optional<std::vector<Monitor>> monitors() override;
  std::optional<bool> window_focused(std::string_view label) override;
  void set_window_size(std::string_view label, int width, int height) override;
  void set_window_pinned(std::string_view label, bool pinned) override;
  void set_activation_policy(ActivationPolicy policy) override;
  void activate_app() override;
  void hide_app() override;
  Result<void> set_app_menu(std::vector<Submenu> menu) override;
  Result<void> create_tray(const TrayIcon& icon, Menu menu, TrayMenuHandler on_item) override;
  bool tray_exists(std::string_view id) override;
  Result<void> set_tray_menu(std::string_view id, Menu menu) override;
  Result<void> unregister_shortcut() override;
  // Replaces the way the global shortcut is bound (X11 key grabs unless told otherwise), for
  // a session where they do not reach other programs. Before run().
  void use_global_shortcut(std::unique_ptr<GlobalShortcut> keys);
  Result<void> register_shortcut(std::string_view accelerator,
                                 std::function<void()> handler) override;
  void exit(int code) override;
  void restart(std::optional<std::filesystem::path> program) override;

  // Clipboard
  std::optional<std::string> read_text() override;
  Result<void> write_text(std::string_view text) override;
  // Dialogs
  std::vector<std::filesystem::path> open(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save(const FileDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;
  // DragOut
  Result<void> start_drag(std::string_view window_label,
                          const std::vector<std::filesystem::path>& files,
                          const std::optional<DragPicture>& picture) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::app
