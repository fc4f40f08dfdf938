#pragma once
// The system clock, the local time zone (TZ or /etc/localtime, as the C library reads it)
// and real sleeping.

#include <condition_variable>
#include <mutex>

#include "desktop/platform/clock.h"

namespace vellumark::app {

class SystemClock : public Clock {
 public:
  DateTime now_utc() override;
  SteadyInstant now_steady() override;
  std::chrono::seconds offset_at(DateTime utc) override;
};

class SystemSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
  void sleep_until_woken(std::chrono::milliseconds duration,
                         const std::function<bool()>& woken) override;
  void wake_sleepers() override;
  void interrupt() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
};

}  // namespace vellumark::app
