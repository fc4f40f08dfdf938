#pragma once
// When the library pass is due before its rest of a minute is over: new files were
// recorded (the pass then waits a few seconds more, so that a burst of files is read in
// one pass), or someone asked for the files to be looked at now.
//
// Thread-safe: the recorders note arrivals, the library worker asks and takes.

#include <chrono>
#include <mutex>
#include <optional>

#include "desktop/platform/clock.h"

namespace vellumark::app {

class LibraryWake {
 public:
  // How long after the last new file the pass waits, and the longest it waits after the
  // first while more keep coming.
  static constexpr std::chrono::milliseconds kSettle{3'000};
  static constexpr std::chrono::milliseconds kLongest{15'000};

  // Files were recorded at `now`.
  void files_arrived(SteadyInstant now);
  // A pass is wanted at once.
  void now_please(SteadyInstant now);
  // When the pass is due; none when nothing is waiting.
  std::optional<SteadyInstant> due() const;
  // A pass begins: what was waiting is its work.
  void take();

 private:
  mutable std::mutex mutex_;
  std::optional<SteadyInstant> first_;  // the first and the last arrival since the last take
  std::optional<SteadyInstant> last_;
  std::optional<SteadyInstant> asap_;  // when a pass at once was asked for
};

// New files were recorded: the library worker is woken from its rest to read them once they
// have settled.
void note_new_files(LibraryWake& wake, Clock& clock, Sleeper& sleeper);

// The library worker is asked to look at what is waiting now.
void ask_library_pass(LibraryWake& wake, Clock& clock, Sleeper& sleeper);

}  // namespace vellumark::app
