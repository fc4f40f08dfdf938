#pragma once
// The engine's mutex, with the gate that its holders pass before they take it (see
// core/store/write_gate.h): while the compaction merges the full-text index on a connection of
// its own, no holder of this mutex meets that connection's write lock, and with it every user
// of the engine behind it.
//
// Every holder passes the gate (lock(), try_lock_for()), except the readers that write nothing
// to the store (lock_reading(), searches): a reader never waits for a writer in the log's mode,
// so a search goes on beside a merge. A holder that took lock_reading() and then writes would
// wait for the merge's call under the mutex, which the gate is there to prevent.
//
// Thread-safe; meets the standard's timed-lockable requirements, so Guarded and unique_lock
// take it as they take a std::timed_mutex.

#include <chrono>
#include <mutex>

#include "core/engine/engine.h"
#include "core/store/write_gate.h"
#include "desktop/state/guarded.h"

namespace vellumark::app {

class EngineMutex {
 public:
  void lock() {
    gate_.enter();
    mutex_.lock();
    gated_ = true;
  }
  bool try_lock() { return try_lock_until(std::chrono::steady_clock::now()); }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) {
    return try_lock_until(std::chrono::steady_clock::now() + limit);
  }
  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    if (!gate_.enter_until(deadline)) return false;
    if (!mutex_.try_lock_until(deadline)) {
      gate_.leave();
      return false;
    }
    gated_ = true;
    return true;
  }
  // The mutex without the gate, for a holder that only reads the store.
  void lock_reading() {
    mutex_.lock();
    gated_ = false;
  }
  void unlock() {
    const bool gated = gated_;  // the holder's own, read before another can take the mutex
    mutex_.unlock();
    if (gated) gate_.leave();
  }

  WriteGate& gate() { return gate_; }

 private:
  std::timed_mutex mutex_;
  WriteGate gate_;
  bool gated_ = false;  // whether the holder passed the gate; only the holder touches it
};

using GuardedEngine = Guarded<Engine, EngineMutex>;

// The engine for a holder that only reads the store (see EngineMutex::lock_reading).
inline GuardedEngine::Lock lock_reading(GuardedEngine& engine) {
  return engine.lock_by([](EngineMutex& m) { m.lock_reading(); });
}

}  // namespace vellumark::app
