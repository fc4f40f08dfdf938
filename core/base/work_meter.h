#pragma once
// A count of the work done by loops that must stay bounded whatever their input: bytes
// searched or copied, pairs compared, pages read. Tests hold a WorkMeter around a call and
// check how the count grows with the input, instead of timing it.
//
// Counting is per thread and only while a WorkMeter is alive on that thread; without one,
// add_work costs one thread-local read. Meters nest: work counts toward the innermost.

#include <cstdint>

namespace vellumark {

class WorkMeter {
 public:
  WorkMeter();
  ~WorkMeter();
  WorkMeter(const WorkMeter&) = delete;
  WorkMeter& operator=(const WorkMeter&) = delete;

  // The units of work counted on this thread since the meter was made.
  std::uint64_t units() const { return units_; }

 private:
  friend void add_work(std::uint64_t units);
  std::uint64_t units_ = 0;
  WorkMeter* outer_;
};

// Adds to the innermost live meter of the calling thread, if any.
void add_work(std::uint64_t units);

}  // namespace vellumark
