#pragma once
// A few threads kept asleep between calls, each running one part of a call: the store's
// readers and the bit index's pass over every entry split each search into parts, and a
// thread started and ended for every part cost more than the part (a thread's start, its
// stack and heap handed back at its end, the page faults of the next one) and made every
// core of the machine flush its address translations when the thread's memory was unmapped.
//
// Thread p always runs part p, so whatever a part keeps per thread (a reader's connection)
// is only ever used by one thread. An idle thread waits on a condition variable: it costs
// no processor time between searches.
//
// Thread-safety: run() is called by one thread at a time; the owner serialises it (the
// engine's mutex, the bit index's mutex).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellumark {

class PartThreads {
 public:
  // Starts up to `count` threads named `name` (at most 15 characters); fewer when the system
  // refuses to start more, which count() then tells.
  PartThreads(std::size_t count, std::string name);
  ~PartThreads();
  PartThreads(const PartThreads&) = delete;
  PartThreads& operator=(const PartThreads&) = delete;

  std::size_t count() const { return threads_.size(); }

  // Runs work(part) for each part in [0, parts): part p < count() on thread p, the others on
  // the calling thread after `meanwhile`, which runs on the calling thread while the threads
  // work. Returns once every part has returned. An exception of a part or of `meanwhile` is
  // rethrown here after every part has finished (the first one, when several throw).
  void run(std::size_t parts, const std::function<void(std::size_t)>& work,
           const std::function<void()>& meanwhile = {});

 private:
  void loop(std::size_t index);

  std::mutex mutex_;
  std::condition_variable wake_;  // a new call, or the end
  std::condition_variable done_;  // the last part of a call returned
  std::uint64_t generation_ = 0;  // counts the calls; a thread runs its part once per call
  bool stopping_ = false;
  std::size_t parts_ = 0;    // of the current call, on the threads
  std::size_t running_ = 0;  // parts of the current call not yet returned
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace vellumark
