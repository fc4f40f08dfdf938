#pragma once
// The application's ordered stop, run once the event loop has ended (quit, restart for an
// update, a failed set-up): every thread the application started is stopped and joined before
// the objects it uses are destroyed, the bridge's socket file is removed and the memory's
// write-ahead log is checkpointed into the database.
//
// Order: `quitting` is set; the collectors are told to stop and every sleep is cut short; the
// collectors, then the makers (bridge, workers, scans, update task) are joined; the capture
// channel is closed so that vm-ingest records what was sent and ends; the recorders are
// joined; the log is checkpointed (TRUNCATE). Log target vellumark_app.

#include <chrono>
#include <string>
#include <vector>

#include "desktop/state/app_handle.h"

namespace vellumark::app {

// How long the stop waits, all steps together, for the threads to end.
inline constexpr std::chrono::seconds kStopDeadline{10};

struct StopReport {
  // The threads still running at the deadline. The objects they use must then outlive the
  // process: the caller ends it without destroying them.
  std::vector<std::string> still_running;
  bool checkpointed = false;
};

// Stops the application's threads and checkpoints the memory; safe to call more than once.
StopReport stop_app(const AppHandle& app, std::chrono::milliseconds deadline = kStopDeadline);

}  // namespace vellumark::app
