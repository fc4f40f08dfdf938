/*
 * Keeps a UTC time and a separate steady time that move together through advance, while set_utc
 * shifts the UTC time alone and leaves steady intervals as they were. A sleep records itself,
 * advances the linked clock if there is one and then calls the test's hook. Clock and sleeper each
 * guard their state with their own mutex.
 */
#include "desktop/platform/fake/fake_clock.h"

namespace vellumark::app {

DateTime FakeClock::now_utc() {
  std::lock_guard lock(mutex_);
  return utc_;
}

SteadyInstant FakeClock::now_steady() {
  std::lock_guard lock(mutex_);
  return SteadyInstant(std::chrono::duration_cast<SteadyInstant::duration>(steady_));
}

std::chrono::seconds FakeClock::offset_at(DateTime utc) {
  std::lock_guard lock(mutex_);
  // A zone function wins over the fixed offset. It runs with the mutex held, so it must not call
  // back into this clock.
  return zone_ ? zone_(utc) : offset_;
}

void FakeClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  utc_ += by;
  steady_ += by;
}

void FakeClock::set_utc(DateTime t) {
  std::lock_guard lock(mutex_);
  utc_ = t;
}

void FakeClock::set_offset(std::chrono::seconds offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
  // A zone function left in place would keep hiding the fixed offset.
  zone_ = nullptr;
}

void FakeClock::set_zone(std::function<std::chrono::seconds(DateTime)> offset_at) {
  std::lock_guard lock(mutex_);
  zone_ = std::move(offset_at);
}

void FakeSleeper::sleep_for(std::chrono::milliseconds duration) {
  // The hook is copied out and called unlocked, after the clock has moved, so it may itself call
  // sleeps() or on_sleep().
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    hook = hook_;
  }
  if (clock_) clock_->advance(duration);
  if (hook) hook(duration);
}

void FakeSleeper::on_sleep(std::function<void(std::chrono::milliseconds)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<std::chrono::milliseconds> FakeSleeper::sleeps() {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace vellumark::app
