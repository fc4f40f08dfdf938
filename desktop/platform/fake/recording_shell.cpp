/*
 * Simulates the application shell in memory: actions on windows, menus, the tray and the shortcut
 * are logged as lines, and the state they leave behind feeds the queries. Posted tasks, tray
 * choices and shortcut presses run when the test calls run_pending, choose_tray_item or
 * press_shortcut. log locks the mutex itself, so methods call it before taking their own lock; the
 * other way round would lock it twice. The scripted failures return before logging, so a refused
 * call leaves neither a line nor a change of state.
 */
#include "desktop/platform/fake/recording_shell.h"

#include <fmt/format.h>

namespace vellumark::app {

void RecordingShell::log(std::string line) {
  // Copied out and called unlocked, so the observer may call back into the shell. The line is
  // already in calls(), but the logged action may not have taken effect: on "show_window main", a
  // hidden main still counts as hidden. An observer that causes another logged call is called
  // again for that one.
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(line);
    observer = observer_;
  }
  if (observer) observer(line);
}

void RecordingShell::set_observer(std::function<void(const std::string& line)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<std::string> RecordingShell::args() {
  return arguments;
}
std::optional<std::filesystem::path> RecordingShell::resource_dir() {
  return resources;
}

void RecordingShell::run_on_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Only queued, never run here, even if the caller is already on the main thread. Posting is not
  // logged.
  tasks_.push_back(std::move(task));
}

Result<void> RecordingShell::emit(std::string_view event, const Json& payload) {
  log(fmt::format("emit {} {}", event, payload.dump()));
  return {};
}

Result<void> RecordingShell::emit_to(std::string_view label, std::string_view event,
                                     const Json& payload) {
  log(fmt::format("emit_to {} {} {}", label, event, payload.dump()));
  return {};
}

Result<void> RecordingShell::create_window(const WindowSpec& spec) {
  if (fail_window) return fail(*fail_window);
  log(fmt::format("create_window {} {}", spec.label, spec.visible ? "visible" : "hidden"));
  std::lock_guard lock(mutex_);
  windows_[spec.label] = spec;
  // A hidden window exists without being visible until show_window. Creating a window does not
  // focus it.
  if (spec.visible) visible_.insert(spec.label);
  return {};
}

bool RecordingShell::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

bool RecordingShell::window_visible(std::string_view label) {
  std::lock_guard lock(mutex_);
  return visible_.contains(label);
}

void RecordingShell::show_window(std::string_view label) {
  log(fmt::format("show_window {}", label));
  std::lock_guard lock(mutex_);
  // Showing an unknown label is logged but does not make it visible.
  if (windows_.contains(label)) visible_.emplace(label);
}

void RecordingShell::unminimize_window(std::string_view label) {
  log(fmt::format("unminimize_window {}", label));
}

void RecordingShell::focus_window(std::string_view label) {
  log(fmt::format("focus_window {}", label));
  std::lock_guard lock(mutex_);
  // Focus goes only to a visible window, so show_window has to come first. Otherwise the focus
  // stays where it was.
  if (visible_.contains(label)) focused_ = std::string(label);
}

void RecordingShell::hide_window(std::string_view label) {
  log(fmt::format("hide_window {}", label));
  std::lock_guard lock(mutex_);
  if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
  // No other window inherits the focus.
  if (focused_ == label) focused_.reset();
}

void RecordingShell::close_window(std::string_view label) {
  log(fmt::format("close_window {}", label));
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
  if (focused_ == label) focused_.reset();
}

void RecordingShell::move_window(std::string_view label, int x, int y) {
  log(fmt::format("move_window {} {} {}", label, x, y));
}

std::optional<Monitor> RecordingShell::window_monitor(std::string_view label) {
  std::lock_guard lock(mutex_);
  // A monitor set for a label counts only while that window exists.
  if (!windows_.contains(label)) return std::nullopt;
  auto it = monitors_by_window.find(std::string(label));
  if (it == monitors_by_window.end()) return std::nullopt;
  return it->second;
}

std::optional<Monitor> RecordingShell::primary_monitor() {
  return primary;
}

std::optional<ScreenPoint> RecordingShell::pointer_position() {
  return pointer;
}

std::optional<std::vector<Monitor>> RecordingShell::monitors() {
  return monitor_list;
}

std::optional<bool> RecordingShell::window_focused(std::string_view label) {
  std::lock_guard lock(mutex_);
  // No value means the state cannot be told; false means the window exists but lacks the focus.
  if (fail_focus_query || !windows_.contains(label)) return std::nullopt;
  return focused_ == label;
}

void RecordingShell::set_window_size(std::string_view label, int width, int height) {
  log(fmt::format("set_window_size {} {} {}", label, width, height));
  std::lock_guard lock(mutex_);
  // Recorded for existing windows only. Creation stores no size here, so window_size has no value
  // until this call.
  if (windows_.contains(label)) sizes_[std::string(label)] = {width, height};
}

void RecordingShell::set_window_pinned(std::string_view label, bool pinned) {
  log(fmt::format("set_window_pinned {} {}", label, pinned));
}

void RecordingShell::set_activation_policy(ActivationPolicy policy) {
  log(policy == ActivationPolicy::regular ? "activation_policy regular"
                                          : "activation_policy accessory");
}

void RecordingShell::activate_app() {
  log("activate_app");
}
void RecordingShell::hide_app() {
  log("hide_app");
}

Result<void> RecordingShell::set_app_menu(std::vector<Submenu> menu) {
  if (fail_menu) return fail(*fail_menu);
  // Separators become "-": a submenu File with the items open, separator and quit gives
  // "set_app_menu [File: open - quit]".
  std::string line = "set_app_menu";
  for (const auto& sub : menu) {
    line += " [" + sub.title + ":";
    for (const auto& item : sub.items)
      line += " " + (item.kind == MenuItem::Kind::separator ? std::string("-") : item.id);
    line += "]";
  }
  log(line);
  return {};
}

Result<void> RecordingShell::create_tray(const TrayIcon& icon, Menu menu, TrayMenuHandler on_item) {
  if (fail_tray) return fail(*fail_tray);
  log(fmt::format("create_tray {} {}", icon.id, icon.tooltip));
  std::lock_guard lock(mutex_);
  // There is one tray slot: creating another icon replaces the id, the menu and the handler.
  tray_id_ = icon.id;
  tray_menu_ = std::move(menu);
  tray_handler_ = std::move(on_item);
  return {};
}

bool RecordingShell::tray_exists(std::string_view id) {
  std::lock_guard lock(mutex_);
  return tray_id_ && *tray_id_ == id;
}

Result<void> RecordingShell::set_tray_menu(std::string_view id, Menu menu) {
  log(fmt::format("set_tray_menu {}", id));
  std::lock_guard lock(mutex_);
  // Already logged at this point, so a call with the wrong id shows up although it fails. On
  // success the handler from create_tray stays in force.
  if (!tray_id_ || *tray_id_ != id) return fail("no such tray icon");
  tray_menu_ = std::move(menu);
  return {};
}

Result<void> RecordingShell::register_shortcut(std::string_view accelerator,
                                               std::function<void()> handler) {
  if (fail_shortcut) return fail(*fail_shortcut);
  log(fmt::format("register_shortcut {}", accelerator));
  std::lock_guard lock(mutex_);
  // One slot holds the handler, whatever the accelerator: a later registration replaces the
  // earlier one.
  shortcut_ = std::move(handler);
  return {};
}

Result<void> RecordingShell::unregister_shortcut() {
  log("unregister_shortcut");
  std::lock_guard lock(mutex_);
  shortcut_ = nullptr;
  return {};
}

void RecordingShell::exit(int code) {
  log(fmt::format("exit {}", code));
  std::lock_guard lock(mutex_);
  // Unlike std::exit this returns to the caller, so code after it still runs. A second call
  // overwrites the code.
  exit_code_ = code;
}

void RecordingShell::restart(std::optional<std::filesystem::path> program) {
  // No program is written as "self". Nothing is restarted.
  log(fmt::format("restart {}", program ? program->string() : std::string("self")));
}

std::vector<std::string> RecordingShell::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingShell::calls_starting(std::string_view prefix) {
  std::vector<std::string> out;
  // Works on the copy from calls(), so no lock is held here. The prefix "emit" also matches
  // "emit_to" lines; "emit " with the space does not.
  for (auto& c : calls())
    if (c.starts_with(prefix)) out.push_back(c);
  return out;
}

void RecordingShell::clear_calls() {
  std::lock_guard lock(mutex_);
  // Clears the log only; windows, tray and shortcut keep their state.
  calls_.clear();
}

void RecordingShell::run_pending() {
  // Takes one task at a time, oldest first, and runs it unlocked, so a task may use the shell and
  // post more. Those run in this same call, so a task that always posts itself again would keep it
  // from returning.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void RecordingShell::choose_tray_item(const std::string& id) {
  TrayMenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the handler runs unlocked and may replace the tray menu. The id is passed on
    // without being looked up in the menu.
    handler = tray_handler_;
  }
  if (handler) handler(id);
}

void RecordingShell::press_shortcut() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the handler alive even if it unregisters the shortcut while running. With
    // none registered, a press does nothing.
    handler = shortcut_;
  }
  if (handler) handler();
}

std::optional<Menu> RecordingShell::tray_menu() {
  std::lock_guard lock(mutex_);
  // No value means no tray, which differs from a tray with an empty menu.
  if (!tray_id_) return std::nullopt;
  return tray_menu_;
}

std::optional<WindowSpec> RecordingShell::window_spec(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> RecordingShell::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<std::string> RecordingShell::focused_window() {
  std::lock_guard lock(mutex_);
  return focused_;
}

void RecordingShell::lose_focus() {
  std::lock_guard lock(mutex_);
  // Leaves the windows visible and logs nothing; window_focused then answers false for each
  // existing window unless its query is set to fail.
  focused_.reset();
}

std::optional<std::pair<int, int>> RecordingShell::window_size(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = sizes_.find(label);
  if (it == sizes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vellumark::app
