#include "desktop/platform/linux/system_clock.h"

#include <time.h>

#include <thread>

namespace vellumark::app {

DateTime SystemClock::now_utc() {
  return system_now();
}

SteadyInstant SystemClock::now_steady() {
  return std::chrono::steady_clock::now();
}

std::chrono::seconds SystemClock::offset_at(DateTime utc) {
  const time_t t =
      static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(utc).time_since_epoch().count());
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

void SystemSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, duration, [&] { return interrupted_; });
}

void SystemSleeper::sleep_until_woken(std::chrono::milliseconds duration,
                                      const std::function<bool()>& woken) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, duration, [&] { return interrupted_ || woken(); });
}

// Every sleeper wakes and asks its own question again: a plain sleep's is whether the
// application stops, so it sleeps on until its time is up.
void SystemSleeper::wake_sleepers() {
  { std::lock_guard lock(mutex_); }
  woken_.notify_all();
}

void SystemSleeper::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  woken_.notify_all();
}

}  // namespace vellumark::app
