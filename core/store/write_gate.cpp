/*
 * One mutex guards two counters and two flags, and one condition variable announces their changes:
 * enter() and leave() move the counters, alone() sets the flags users_may_pass() reads. alone()
 * wakes by itself too, so `stop` is asked even when nobody signals.
 */
#include "core/store/write_gate.h"

namespace vellumark {
namespace {

// How often a long write waiting for its turn asks whether it should stop.
constexpr std::chrono::milliseconds kStopPoll{10};

}  // namespace

void WriteGate::enter() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.wait(lock, [&] { return users_may_pass(); });
  --waiting_;
  ++passes_;
}

void WriteGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --passes_;
  }
  changed_.notify_all();
}

bool WriteGate::alone(const std::function<void()>& write, const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    if (!writing_ && passes_ == 0 && (waiting_ == 0 || write_waited_long_)) break;
    // stop() runs with mutex_ held, so calling the gate from it would deadlock.
    if (stop && stop()) {
      write_waited_long_ = false;
      lock.unlock();
      changed_.notify_all();
      return false;
    }
    if (!write_waited_long_ && std::chrono::steady_clock::now() - began >= kLongWriteWait)
      write_waited_long_ = true;  // from now on, newcomers wait for the write
    changed_.wait_for(lock, kStopPoll);
  }
  writing_ = true;
  write_waited_long_ = false;
  lock.unlock();
  // The destructor reopens the gate even when write() throws.
  struct Reopen {
    WriteGate& gate;
    ~Reopen() {
      {
        std::lock_guard lock(gate.mutex_);
        gate.writing_ = false;
      }
      gate.changed_.notify_all();
    }
  } reopen{*this};
  write();
  return true;
}

}  // namespace vellumark
