#pragma once
// An input idle time for tests: answers what the test set (none when it set none).
// Thread-safe.

#include <mutex>

#include "desktop/platform/input_idle.h"

namespace vellumark::app {

class FakeInputIdle final : public InputIdle {
 public:
  std::optional<double> seconds_since_input() override {
    std::lock_guard lock(mutex_);
    return seconds_;
  }
  void set_seconds(std::optional<double> seconds) {
    std::lock_guard lock(mutex_);
    seconds_ = seconds;
  }

 private:
  std::mutex mutex_;
  std::optional<double> seconds_ = 0.0;
};

}  // namespace vellumark::app
