/*
 * Works out when the next library pass is due from three times kept under one mutex. The free
 * functions record the time before waking the sleepers, so a woken worker finds it set.
 */
#include "desktop/state/library_wake.h"

#include <algorithm>

namespace vellumark::app {

void LibraryWake::files_arrived(SteadyInstant now) {
  std::lock_guard lock(mutex_);
  if (!first_) first_ = now;
  last_ = now;
}

void LibraryWake::now_please(SteadyInstant now) {
  std::lock_guard lock(mutex_);
  if (!asap_) asap_ = now;
}

std::optional<SteadyInstant> LibraryWake::due() const {
  std::lock_guard lock(mutex_);
  if (asap_) return asap_;
  if (!first_) return std::nullopt;
  // Arrivals at 0 s and 2 s give min(5, 15) = 5 s; if they continue until 14 s, min(17, 15) = 15
  // s.
  return std::min(*last_ + kSettle, *first_ + kLongest);
}

void LibraryWake::take() {
  std::lock_guard lock(mutex_);
  first_.reset();
  last_.reset();
  asap_.reset();
}

void note_new_files(LibraryWake& wake, Clock& clock, Sleeper& sleeper) {
  wake.files_arrived(clock.now_steady());
  sleeper.wake_sleepers();
}

void ask_library_pass(LibraryWake& wake, Clock& clock, Sleeper& sleeper) {
  wake.now_please(clock.now_steady());
  sleeper.wake_sleepers();
}

}  // namespace vellumark::app
