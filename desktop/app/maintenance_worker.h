#pragma once
// vm-maintain: embeds new and changed events, copies the vectors of a store embedded before
// the plain vector table into it (one step a pass, see upgrade.h), rebuilds the activity threads every five
// minutes, applies retention once a day, starts the scan of existing files when folders
// wait for it, and keeps the tray's Safari warning in step.

#include <functional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

inline constexpr int kEmbedBatch = 16;
inline constexpr int kEmbedBatchOnBattery = 4;

// The existing-files scan, run on its own thread "vm-existing" with the folders to read. It
// clears the indexing record's scan_started flag when it ends. Null where this build has no
// scan.
using ExistingScan = std::function<void(const AppHandle& app, std::vector<std::string> folders)>;

// What one embedding step did.
struct EmbedStep {
  bool idle = true;   // nothing to embed, no model, or a failure of the step
  int embedded = 0;   // events given vectors
  int set_aside = 0;  // events marked 2 (nothing worth embedding, or failing alone)
};

// Embeds the oldest waiting events (16, or 4 on battery) under the engine's mutex. A batch
// the model or a statement fails is logged and embedded one event at a time; an event that
// still fails is marked 2, so the events after it move on.
EmbedStep embed_step(Engine& engine, int batch);

// Deletes what the retention setting no longer keeps, at most once a day, in short holds of
// the engine's mutex, and asks for the compaction after it; silent on errors.
void retention_step(AppState& state, DateTime now);

// The folders the existing-files scan should read now (empty when none wait).
std::vector<std::string> folders_to_scan(const AppHandle& app);

// The loop; returns at the start of the first pass after quitting was set.
void maintenance_loop(const AppHandle& app, const ExistingScan& scan);

}  // namespace vellumark::app
