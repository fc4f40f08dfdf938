#pragma once
// The capture state: whether capture runs, and starting and stopping the collectors with
// the makers that set-up registered. Shared by set-up, the workers, the tray and the commands.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/time.h"
#include "core/record/privacy.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/default_folders.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/collector.h"

namespace vellumark::app {

// Memory off, or paused until a time still ahead.
bool is_paused(const PrivacySettings& settings, DateTime now);

// Decides whether capture runs (the user's consent), stores it in `capturing`, and starts
// the collectors when none run or stops them when capture must not run. A running set is
// never rebuilt here. Holds the collectors' mutex throughout and the engine's mutex only to
// read the settings. A collector that fails to start is logged and left out.
void apply_capture_state(const AppHandle& app, const CollectorMakers& makers);
// The same with the collectors that set-up registered in the state (the commands' way).
void apply_capture_state(const AppHandle& app);

// Sets the stop flag, then joins every thread in order. Call with the collectors' mutex held
// (a second start or stop then waits for every thread of this one to end).
void stop_collectors(RunningCollectors running);
// Takes the running collectors out of the state (leaving none) and stops them, all under the
// collectors' mutex; nothing when none run. The engine's mutex must not be held.
void stop_running_collectors(AppState& state);

// A watched folder that appeared while capture ran: the files collector reports what it holds
// as new, so the first scan of existing files would record every file a second time. Marks
// the folder as scanned ("indexed_folder:"), unless file events are not recorded right now
// (capture of files off, or the memory paused), when the scan is still the one to find them.
void note_folder_reported(AppState& state, Clock& clock, const std::filesystem::path& folder);

// The present default folders as text (desktop, documents, downloads, screenshots), sorted
// by bytes, without repeats and without a folder that lies inside another of the list.
std::vector<std::string> default_folder_strings(const DefaultFolders& folders);

}  // namespace vellumark::app
