#pragma once
// vm-ingest: records what the collectors send, and hands the follow-up work to vm-enrich.

#include <functional>

#include "desktop/platform/clock.h"
#include "desktop/state/app_state.h"
#include "desktop/state/channel.h"

namespace vellumark::app {

// The most events one transaction holds, and the most time spent recording into it.
inline constexpr std::size_t kIngestBatchEvents = 200;
inline constexpr std::chrono::milliseconds kIngestBatchTime{50};

// For each event received (blocking), records it through the engine with the current time.
// What is already queued goes into the same transaction, up to the limits above; each event
// in its own savepoint, so a failing one ("ingest failed: ...", logged) costs only itself.
// Follow-up jobs are sent after the commit, then `files_recorded` (when given) is called if
// the batch held an event of a file. Returns when the channel is closed and empty.
void ingest_loop(Receiver<Event>& events, const SharedEngine& engine, const Sender<EnrichJob>& jobs,
                 Clock& clock, const std::function<void()>& files_recorded = {});

// One batch: `first` and whatever else is queued within the limits. Returns the number of
// events taken from the channel (recorded or not).
std::size_t ingest_batch(Event first, Receiver<Event>& events, const SharedEngine& engine,
                         const Sender<EnrichJob>& jobs, Clock& clock,
                         const std::function<void()>& files_recorded = {});

}  // namespace vellumark::app
