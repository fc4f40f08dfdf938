/*
 * Runs the store's compaction on one background thread, in short holds of the engine's mutex. A
 * request first records the due key in the store, then either starts the thread or sets `again_`
 * for the one running. The engine's mutex and `mutex_` are taken one after the other, never
 * together.
 */
#include "desktop/state/compaction.h"

#include <chrono>
#include <thread>

#include "core/base/log.h"

namespace vellumark::app {
namespace {

constexpr std::string_view kDueKey = "compaction_due";

}  // namespace

// `work` runs under the engine's mutex, which is not recursive, so it must not lock the engine
// itself.
Result<void> EngineHolds::hold(const std::function<Result<void>(Store&)>& work) {
  Result<void> done;
  {
    auto engine = engine_.lock();
    done = work(engine->store());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done;
}

bool EngineHolds::beside(const std::function<void()>& write) {
  return engine_.mutex().gate().alone(write, [this] { return stopping(); });
}

void Compaction::request(const std::shared_ptr<GuardedEngine>& engine,
                         const std::shared_ptr<std::atomic<bool>>& quitting, AppThreads& threads) {
  {
    auto e = engine->lock();
    (void)e->store().kv_set(kDueKey, "1");
  }
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
  }
  // `self` keeps this object alive until the thread ends.
  auto started = threads.spawn("vm-compact", StopStage::makers,
                               [self = shared_from_this(), engine, quitting] {
    Compaction& c = *self;
    for (bool first = true;; first = false) {
      {
        std::lock_guard lock(c.mutex_);
        c.again_ = false;
      }
      if (!first) {
        // Asked again while the last one ran: still due should this one be cut short.
        auto e = engine->lock();
        (void)e->store().kv_set(kDueKey, "1");
      }
      EngineHolds holds(*engine, quitting.get());
      auto compacted = compact_in_steps(holds);
      if (!compacted)
        logger("vellumark_app::compaction")
            ->warn("could not compact the memory: {}", to_string(compacted.error()));
      // A run that failed or was overtaken by quitting leaves the key in place.
      if (compacted && !quitting->load()) {
        auto e = engine->lock();
        (void)e->store().kv_delete(kDueKey);
      }
      // Testing `again_` and clearing `running_` under one lock means a request either is seen
      // here or starts a new thread.
      std::lock_guard lock(c.mutex_);
      if (!c.again_ || quitting->load()) {
        c.running_ = false;
        return;
      }
    }
  });
  if (!started) {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
}

bool Compaction::busy() {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace vellumark::app
