#include "desktop/app/stop.h"

#include <fmt/ranges.h>

#include <optional>

#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/store/truncate_log.h"
#include "desktop/platform/clock.h"
#include "desktop/state/thread.h"

namespace vellumark::app {

StopReport stop_app(const AppHandle& app, std::chrono::milliseconds deadline) {
  StopReport report;
  if (!app.state) return report;
  AppState& state = *app.state;
  const auto until = std::chrono::steady_clock::now() + deadline;
  state.quitting->exchange(true);

  std::optional<RunningCollectors> collectors;
  {
    auto held = state.collectors.lock();
    collectors = std::exchange(*held, std::nullopt);
  }
  if (collectors && collectors->stop) collectors->stop->exchange(true);
  if (app.platform && app.platform->sleeper) app.platform->sleeper->interrupt();
  if (collectors) {
    for (auto& thread : collectors->handles)
      if (!join_until(thread, until)) {
        report.still_running.push_back("collector");
        thread.detach();  // it keeps running until the process ends
      }
  }

  auto late = state.threads->join(StopStage::makers, until);
  report.still_running.insert(report.still_running.end(), late.begin(), late.end());
  // Every sender of the capture channel but this one has ended with its thread: vm-ingest
  // records what is queued and ends.
  state.capture_tx = Sender<Event>();
  late = state.threads->join(StopStage::recorders, until);
  report.still_running.insert(report.still_running.end(), late.begin(), late.end());

  auto log = logger("vellumark_app");
  // A thread still running may hold the engine: wait for it only a moment then.
  std::optional<EngineLock> engine;
  if (report.still_running.empty())
    engine = state.engine->lock();
  else
    engine = state.engine->try_lock_for(std::chrono::seconds(1));
  if (engine) {
    auto done = truncate_log((*engine)->store());
    report.checkpointed = done.has_value();
    if (!done) log->warn("could not checkpoint the memory's log: {}", to_string(done.error()));
  }
  if (!report.still_running.empty())
    log->error("quit: {} did not stop within {} s", fmt::join(report.still_running, ", "),
               std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
  return report;
}

}  // namespace vellumark::app
