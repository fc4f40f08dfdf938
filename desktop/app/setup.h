#pragma once
// The set-up hook: turns an empty process into the running application, in a fixed order
// (menu, data folder, store, model, engine, version bookkeeping and upgrades, shared state,
// bridge, workers, collectors, tray, quick-search window, shortcut, main window, updates).

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/base/error.h"
#include "core/embed/embedder.h"
#include "desktop/app/enrich_worker.h"
#include "desktop/app/library_worker.h"
#include "desktop/app/maintenance_worker.h"
#include "desktop/platform/facilities.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/text_recognizer.h"
#include "desktop/platform/updater.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/capture_state.h"

namespace vellumark::app {

// The parts of other subsystems that set-up wires in. A null part is one this build lacks:
// its step is skipped.
struct AppParts {
  CollectorMakers collectors;
  EnrichTools enrich;
  LibraryPass library_pass;
  ExistingScan existing_scan;
  std::function<Result<void>()> register_native_hosts;
  // Keeps its threads in the state's threads, for the stop.
  std::function<Result<void>(const AppHandle& app)> start_browser_bridge;
  UpdaterSettings updater = {};
  // Whether to start the workers and the update task (tests of the order leave them out).
  bool start_threads = true;
  // The data folder as found once at start (real_data_dir); empty: found from the platform.
  std::filesystem::path data_dir;
};

// Everything this build has; text recognition through `recognizer` (none: screenshots keep
// no words).
AppParts default_parts(const TextRecognizer* recognizer);

// Runs the set-up steps. The returned handle holds the registered state. A failure (menu,
// store, engine, tray) stops the program with its message; nothing after the failing step
// ran.
Result<AppHandle> setup_app(Shell& shell, const Facilities& platform, const AppParts& parts);

// The embedding model, or none (search is then keyword-only). Its files are looked for in
// "resources/models/minilm" of the data folder, where a user adds them, then of the shell's
// resource folder, where an installation ships them; the first folder with a weights file
// is the one loaded.
std::unique_ptr<Embedder> load_semantic_model(Shell& shell, const std::filesystem::path& data_dir);

// The standard application menu: "Vellumark" (hide, quit) and "Edit".
std::vector<Submenu> application_menu();

// Start the worker threads; a thread that cannot be started stops the process.
void spawn_ingest_and_enrich(const AppHandle& app, Receiver<Event> events,
                             const EnrichTools& tools);
void spawn_maintenance(const AppHandle& app, const ExistingScan& scan);
void spawn_library(const AppHandle& app, const LibraryPass& pass);

}  // namespace vellumark::app
