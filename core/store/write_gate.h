#pragma once
// Keeps the users of the store's connection from waiting, with the engine's mutex held, for a
// long write that another connection makes to the same file.
//
// SQLite lets one connection of a file write at a time: one that finds the write lock taken
// waits for it (the store's connection up to its busy timeout). The compaction merges the
// full-text index on a connection of its own, outside the engine's mutex, in calls that can
// hold the write lock for hundreds of milliseconds (a common word's whole list is written in
// one call). A recording that met such a call would wait for it while holding the engine's
// mutex, and every search behind it would wait too.
//
// The gate orders the two. A user of the store's connection passes the gate before it takes
// the engine's mutex and leaves it after letting go; a long write runs only while no one holds
// a pass or waits for one, and whoever comes while it runs waits at the gate, holding nothing.
// Readers that never write (searches) need no pass: a reader never waits for a writer in the
// log's mode.
//
// The users come first: a long write waits until every pass is given back and every waiting
// user has had its turn. After kLongWriteWait of waiting, though, new users wait for it, so
// that a steady stream of short holds cannot put it off forever.
//
// Thread-safe. A pass is never held while waiting for alone() on the same thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vellumark {

class WriteGate {
 public:
  // How long a long write lets users come before it before it takes its turn.
  static constexpr std::chrono::milliseconds kLongWriteWait{250};

  // Takes a pass: waits while a long write runs or has waited its kLongWriteWait.
  void enter();
  // As enter(), giving up at `deadline`: false when no pass was had by then.
  template <class Clock, class Duration>
  bool enter_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool got = changed_.wait_until(lock, deadline, [&] { return users_may_pass(); });
    --waiting_;
    if (got) ++passes_;
    changed_.notify_all();
    return got;
  }
  // Gives a pass back.
  void leave();

  // Runs `write` once no pass is held and no user waits (or, after kLongWriteWait, once the
  // passes held are given back), keeping users out until it returns. One alone() runs at a
  // time. `stop` is asked now and then while waiting (it must not use the gate): once it says
  // true, the write is not run and alone() returns false.
  bool alone(const std::function<void()>& write, const std::function<bool()>& stop);

 private:
  bool users_may_pass() const { return !writing_ && !write_waited_long_; }

  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  int waiting_ = 0;
  bool writing_ = false;
  bool write_waited_long_ = false;
};

}  // namespace vellumark
