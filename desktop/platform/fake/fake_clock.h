#pragma once
// A clock and a sleeper that tests drive: time moves only when the test (or a sleep) moves it.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "desktop/platform/clock.h"

namespace vellumark::app {

// Thread-safe. The local offset is fixed unless a function of the instant is given.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime start = DateTime{}, std::chrono::seconds offset = {})
      : utc_(start), offset_(offset) {}

  DateTime now_utc() override;
  SteadyInstant now_steady() override;
  std::chrono::seconds offset_at(DateTime utc) override;

  void advance(std::chrono::milliseconds by);
  void set_utc(DateTime t);
  void set_offset(std::chrono::seconds offset);
  void set_zone(std::function<std::chrono::seconds(DateTime)> offset_at);

 private:
  std::mutex mutex_;
  DateTime utc_;
  std::chrono::milliseconds steady_{std::chrono::hours(1000)};
  std::chrono::seconds offset_;
  std::function<std::chrono::seconds(DateTime)> zone_;
};

// Every sleep is recorded, moves the clock (when given) and then calls the hook, with which
// a test ends a loop after so many passes (for example by setting the quitting flag).
class FakeSleeper : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}
  void sleep_for(std::chrono::milliseconds duration) override;

  void on_sleep(std::function<void(std::chrono::milliseconds)> hook);
  std::vector<std::chrono::milliseconds> sleeps();

 private:
  FakeClock* clock_;
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::chrono::milliseconds)> hook_;
};

}  // namespace vellumark::app
