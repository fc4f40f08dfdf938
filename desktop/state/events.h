#pragma once
// The events the native side sends to the pages: each name once, and one emitter per event
// that fixes its payload and who hears it. Pages that hear one call commands to read what
// changed. Event names are lower-case letters and hyphens.
//
// Every emitter may be called from any thread; the shell delivers on the main thread. A
// failure of the shell (no such window) is returned and may be ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

inline constexpr std::string_view kNavigateEvent = "navigate";
inline constexpr std::string_view kStatusChangedEvent = "status-changed";
inline constexpr std::string_view kThreadsUpdatedEvent = "threads-updated";
inline constexpr std::string_view kLibraryUpdatedEvent = "library-updated";
inline constexpr std::string_view kMemoryUpdatedEvent = "memory-updated";
inline constexpr std::string_view kUpdateReadyEvent = "update-ready";
inline constexpr std::string_view kUpdateAvailableEvent = "update-available";
inline constexpr std::string_view kFilesDroppedEvent = "files-dropped";
inline constexpr std::string_view kQuickShowEvent = "quick-show";
inline constexpr std::string_view kQuickHiddenEvent = "quick-hidden";
inline constexpr std::string_view kShortcutPressedEvent = "shortcut-pressed";
inline constexpr std::string_view kCloseHintEvent = "close-hint";
inline constexpr std::string_view kToolProgressEvent = "tool-progress";

// Every event name, in the order above.
inline constexpr std::string_view kEventNames[] = {
    kNavigateEvent,      kStatusChangedEvent,   kThreadsUpdatedEvent, kLibraryUpdatedEvent,
    kMemoryUpdatedEvent, kUpdateReadyEvent,     kUpdateAvailableEvent, kFilesDroppedEvent,
    kQuickShowEvent,     kQuickHiddenEvent,     kShortcutPressedEvent, kCloseHintEvent,
    kToolProgressEvent,
};

// To the main window: the route to switch to ("timeline", "search?q=...").
Result<void> emit_navigate(const AppHandle& app, std::string_view route);
// To every window, without payload.
Result<void> emit_status_changed(const AppHandle& app);
Result<void> emit_threads_updated(const AppHandle& app);
Result<void> emit_library_updated(const AppHandle& app);
Result<void> emit_shortcut_pressed(const AppHandle& app);
Result<void> emit_close_hint(const AppHandle& app);
// To every window: a number (the enrich worker's, or 0 at the end of a scan or import).
Result<void> emit_memory_updated(const AppHandle& app, std::int64_t count);
// To every window: the version of the downloaded update.
Result<void> emit_update_ready(const AppHandle& app, std::string_view version);
// To every window: the version of a newer release that the package manager brings.
Result<void> emit_update_available(const AppHandle& app, std::string_view version);
// To every window: the paths dropped on the main window.
Result<void> emit_files_dropped(const AppHandle& app, const std::vector<std::string>& paths);
// To the quick-search window only: the query to restore, or the empty text.
Result<void> emit_quick_show(const AppHandle& app, std::string_view query);
// To the quick-search window only, without payload.
Result<void> emit_quick_hidden(const AppHandle& app);
// To the window that started the tool job `job_id`: {"job_id", "done", "total"}, after each
// unit of its work (a page, an input).
Result<void> emit_tool_progress(const AppHandle& app, std::string_view window,
                                std::string_view job_id, std::uint64_t done, std::uint64_t total);

}  // namespace vellumark::app
