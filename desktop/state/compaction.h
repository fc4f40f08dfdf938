#pragma once
// The store reached through the engine's mutex in short holds, and the compaction that follows
// a deletion, run on a thread of its own ("vm-compact").
//
// A deletion answers as soon as its events are gone; the compaction, which on a large memory
// takes minutes, then gives the space back in holds of a few tens of milliseconds while
// searches, recording and the pages go on. A request while one runs makes it run once more
// when it ends. That one is due is kept in the store ("compaction_due") until it has run to
// its end, so that one cut short by quitting runs at the next start.
//
// Thread-safe.

#include <atomic>
#include <memory>
#include <mutex>

#include "core/engine/engine.h"
#include "core/record/deletion.h"
#include "desktop/state/app_threads.h"
#include "desktop/state/engine_mutex.h"

namespace vellumark::app {

// The engine's store in holds of its mutex. After each hold the holder steps aside for a
// moment: a thread waiting for the mutex is woken when it is let go, and without the pause the
// holder took it again before that thread ran.
class EngineHolds final : public StoreHolds {
 public:
  explicit EngineHolds(GuardedEngine& engine, const std::atomic<bool>* quitting = nullptr)
      : engine_(engine), quitting_(quitting) {}
  Result<void> hold(const std::function<Result<void>(Store&)>& work) override;
  bool stopping() override { return quitting_ != nullptr && quitting_->load(); }
  // Through the engine's gate: no holder of the engine's mutex waits for `write`, and a holder
  // that comes meanwhile waits at the gate, holding nothing.
  bool works_beside() override { return true; }
  bool beside(const std::function<void()>& write) override;

 private:
  GuardedEngine& engine_;
  const std::atomic<bool>* quitting_;
};

class Compaction : public std::enable_shared_from_this<Compaction> {
 public:
  // Asks for a compaction of the memory behind `engine`: notes that one is due and starts its
  // thread among `threads` unless one runs; it ends early once `quitting` is set. Takes the
  // engine's mutex briefly: never called under it.
  void request(const std::shared_ptr<GuardedEngine>& engine,
               const std::shared_ptr<std::atomic<bool>>& quitting, AppThreads& threads);
  // A compaction is running or about to.
  bool busy();

 private:
  std::mutex mutex_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace vellumark::app
