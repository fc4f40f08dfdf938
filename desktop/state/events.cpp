/*
 * Turns each event into one call on the application's shell: `emit` for events that go to every
 * window, `emit_to` for those meant for one. The functions keep no state and hand the shell's
 * result straight back. `app.shell` is used without a test, so it must be set before the first
 * call.
 */
#include "desktop/state/events.h"

namespace vellumark::app {
namespace {

// The window labels that emit_to is given; they must match the names the shell knows its windows
// by.
constexpr std::string_view kMain = "main";
constexpr std::string_view kQuick = "quick";

}  // namespace

// The route travels as a JSON string; copying the view into a std::string means it needn't be
// zero-terminated.
Result<void> emit_navigate(const AppHandle& app, std::string_view route) {
  return app.shell->emit_to(kMain, kNavigateEvent, Json(std::string(route)));
}

Result<void> emit_status_changed(const AppHandle& app) {
  return app.shell->emit(kStatusChangedEvent, nullptr);
}

Result<void> emit_threads_updated(const AppHandle& app) {
  return app.shell->emit(kThreadsUpdatedEvent, nullptr);
}

Result<void> emit_library_updated(const AppHandle& app) {
  return app.shell->emit(kLibraryUpdatedEvent, nullptr);
}

Result<void> emit_shortcut_pressed(const AppHandle& app) {
  return app.shell->emit(kShortcutPressedEvent, nullptr);
}

Result<void> emit_close_hint(const AppHandle& app) {
  return app.shell->emit(kCloseHintEvent, nullptr);
}

Result<void> emit_memory_updated(const AppHandle& app, std::int64_t count) {
  return app.shell->emit(kMemoryUpdatedEvent, Json(count));
}

Result<void> emit_update_ready(const AppHandle& app, std::string_view version) {
  return app.shell->emit(kUpdateReadyEvent, Json(std::string(version)));
}

Result<void> emit_update_available(const AppHandle& app, std::string_view version) {
  return app.shell->emit(kUpdateAvailableEvent, Json(std::string(version)));
}

Result<void> emit_files_dropped(const AppHandle& app, const std::vector<std::string>& paths) {
  return app.shell->emit(kFilesDroppedEvent, Json(paths));
}

// An empty query is still sent, as an empty string rather than null.
Result<void> emit_quick_show(const AppHandle& app, std::string_view query) {
  return app.shell->emit_to(kQuick, kQuickShowEvent, Json(std::string(query)));
}

Result<void> emit_quick_hidden(const AppHandle& app) {
  return app.shell->emit_to(kQuick, kQuickHiddenEvent, nullptr);
}

// The caller names the window here, unlike the other emitters. Job "a" at 3 of 12 sends {"job_id":
// "a", "done": 3, "total": 12}.
Result<void> emit_tool_progress(const AppHandle& app, std::string_view window,
                                std::string_view job_id, std::uint64_t done, std::uint64_t total) {
  Json payload = Json::object();
  payload["job_id"] = std::string(job_id);
  payload["done"] = done;
  payload["total"] = total;
  return app.shell->emit_to(window, kToolProgressEvent, payload);
}

}  // namespace vellumark::app
