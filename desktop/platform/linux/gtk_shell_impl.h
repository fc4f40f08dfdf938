#pragma once
// The GtkShell's own state, shared by the files that make it up, one concern each:
//   gtk_shell.cpp        the application's life: start, the command line, quit, restart, stop
//   gtk_main_thread.*    work for the main thread from other threads
//   gtk_page_server.cpp  the pages' web context and the "vellumark" scheme that serves them
//                        (their files at once, the made ones such as pictures when ready)
//   gtk_page_calls.cpp   which pages may call the native side, their command calls (through
//                        the page-call queue) and the settling of every call
//   gtk_builtins.cpp     the built-in calls (events, windows, dragging out) and their check
//   gtk_windows.cpp      building a window and its web view, step by step, and the window
//                        operations of the Shell interface
//   gtk_screen.cpp       monitors and the pointer
//   gtk_drag_out.*       dragging files out of a view
//   desktop_theme.*      the theme, asked for or the desktop portal's
//   gtk_tray.cpp         the tray icon and the menus
//   gtk_dialogs.*        the file chooser and the message dialog
//   gtk_clipboard.*, gtk_shortcut.*  the clipboard and the global shortcut, each an object
//                        behind an interface of its own (Clipboard, GlobalShortcut) that the
//                        shell holds, so that a session that needs another way (a Wayland
//                        desktop) can be given another implementation.
// Private to those files. Every member without a note is the main thread's alone.

#include <webkit2/webkit2.h>

#include <atomic>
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

#include "core/base/log.h"
#include "desktop/platform/linux/caret_rest.h"
#include "desktop/platform/linux/desktop_theme.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "desktop/platform/linux/gtk_shortcut.h"
#include "desktop/platform/linux/page_bridge.h"

struct _AppIndicator;

namespace vellumark::app {

inline auto shell_log() {
  return logger("vellumark_app::shell");
}

struct GtkShell::Impl {
  GtkShellConfig config;
  GtkApplication* app = nullptr;
  GtkShell* owner = nullptr;
  std::function<Result<void>()> setup;
  std::function<void(std::vector<std::string>, std::string)> second_launch;
  WindowEventHandler window_events;
  std::function<void()> quit_action;
  PageCallHandler commands;
  MadeAssets made_assets;
  bool started = false;
  int exit_code = 0;
  // Why the program may not start here (before_storage failed); it then stops at once.
  std::optional<std::string> refusal;
  bool refused = false;
  std::optional<std::filesystem::path> restart_program;
  bool restarting = false;

  // The record of what exists, readable from any thread (under `mutex`).
  std::mutex mutex;
  std::set<std::string, std::less<>> labels;
  std::set<std::string, std::less<>> visible;
  std::optional<std::string> tray_id;

  struct Win {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Tells this window from an earlier one with the same label, for replies in flight.
    std::uint64_t serial = 0;
    // Whether the window takes the focus when merely shown. One that does not still takes
    // it when it is brought forward (focus_window), until it is hidden again.
    bool focus_when_shown = true;
  };
  std::map<std::string, Win, std::less<>> windows;
  std::uint64_t next_serial = 1;

  // The pages' command calls: made when run() starts, stopped when its loop has ended.
  PageCallRouter hands_off;
  std::optional<PageCallQueue> calls;
  bool commands_left_running = false;
  // Any thread.
  std::atomic<bool> loop_ended{false};

  _AppIndicator* indicator = nullptr;
  TrayMenuHandler tray_handler;
  std::filesystem::path icon_dir;

  std::unique_ptr<GlobalShortcut> shortcut_keys;
  std::function<void()> shortcut;
  // While the shortcut's handler runs: the X server time of its key press, with which the
  // window it brings forward is presented, so that the window manager gives it the focus
  // (a request without a time from a background application is refused as focus stealing).
  std::uint32_t shortcut_time = 0;
  // The window most recently brought forward: activating the application presents it.
  std::string last_presented;

  // The pages' web context: their scheme, their storage folder, automation.
  WebKitWebContext* context = nullptr;
  DesktopTheme theme;
  // Stops the caret of a focused field blinking after a spell without input: made with the
  // first window, once GTK is up.
  std::optional<CaretRest> caret;
  // The focus checks still waiting; a shell that ends takes them away with it.
  std::set<guint> focus_checks;
  // Any thread: whether one of our windows has the keyboard focus.
  std::atomic<bool> has_focus{false};
  // Any thread: the clipboard of this session.
  std::unique_ptr<Clipboard> clipboard;

  // --- gtk_windows.cpp
  Win* find(std::string_view label);
  // The view of our window that has the keyboard focus, if one has.
  WebKitWebView* focused_view();
  // Sets has_focus from the windows' state; after every change of it.
  void note_focus();
  // Hidden, a window made without the focus is kept from it again until brought forward.
  void hide(Win& w);
  // Brings the window forward, with the shortcut's time while its handler runs.
  void present(Win& w);
  // Tells a focus loss once the events already queued have been handled (see the source).
  void focus_left(std::string label);
  Result<void> build_window(const WindowSpec& spec);
  // The steps of build_window.
  GtkWidget* make_toplevel(const WindowSpec& spec, bool* see_through);
  WebKitUserContentManager* make_content_manager();
  GtkWidget* make_view(const WindowSpec& spec, WebKitUserContentManager* content, bool see_through);
  void connect_window_events(GtkWidget* window, GtkWidget* view, bool file_drop);
  void emit_js(WebKitWebView* view, std::string_view event, const Json& payload);

  // --- gtk_page_server.cpp
  // The pages' web context, made once at start: their scheme, their storage in its folder,
  // and automation when it is allowed.
  void make_context();

  // --- gtk_page_calls.cpp
  // The window of `view` when its page may reach the native side, else none (logged as
  // "dropped <what> a page of ...").
  Win* accepting_window(WebKitWebView* view, std::string* label_out,
                        std::string_view what = "a call from");
  void on_command_message(WebKitWebView* view, std::string_view text);
  // Settles one call of the page in window `label` (when that window and its page are still
  // the ones that asked). Any thread.
  void answer(std::string label, std::uint64_t serial, PageCallTag tag, PageReply reply);

  // --- gtk_builtins.cpp
  void on_builtin_message(WebKitWebView* view, std::string_view text);

  // --- gtk_tray.cpp
  GtkWidget* build_menu(const Menu& menu);
  void hide_tray();

  // --- gtk_shell.cpp
  void quit();
  void take_off_screen();
  void on_command_line_first();
};

}  // namespace vellumark::app
