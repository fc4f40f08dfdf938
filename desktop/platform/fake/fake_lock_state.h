#pragma once
// A lock state for tests: answers what the test set. Thread-safe.

#include <atomic>

#include "desktop/platform/lock_state.h"

namespace vellumark::app {

class FakeLockState final : public LockState {
 public:
  bool screen_locked() override { return locked_.load(); }
  void set_locked(bool locked) { locked_.store(locked); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace vellumark::app
