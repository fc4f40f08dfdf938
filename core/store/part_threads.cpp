/*
 * Splits a call between sleeping threads and the caller. run() publishes the call under the mutex
 * and raises the generation; loop() sees the new number, runs its part unlocked and counts down,
 * and run() waits for zero.
 */
#include "core/store/part_threads.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vellumark {

PartThreads::PartThreads(std::size_t count, std::string name) {
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this, i, name] {
        pthread_setname_np(pthread_self(), name.c_str());
        loop(i);
      });
    } catch (const std::system_error&) {
      break;  // the parts of the missing threads run on the caller's
    }
  }
}

PartThreads::~PartThreads() {
  {
    // Without the mutex, a thread between testing its condition and falling asleep could miss the
    // wake-up and never be joined.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PartThreads::loop(std::size_t index) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    // Takes the latest number, since a thread without a part may have slept through several calls.
    seen = generation_;
    if (index >= parts_) continue;  // this call has fewer parts than threads
    const std::function<void(std::size_t)>& work = *work_;
    lock.unlock();
    std::exception_ptr error;
    try {
      work(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0) done_.notify_one();
  }
}

void PartThreads::run(std::size_t parts, const std::function<void(std::size_t)>& work,
                      const std::function<void()>& meanwhile) {
  // With 3 threads, 5 parts give 3 here, leaving parts 3 and 4 to the caller.
  const std::size_t on_threads = std::min(parts, threads_.size());
  if (on_threads > 0) {
    {
      std::lock_guard lock(mutex_);
      parts_ = on_threads;
      running_ = on_threads;
      work_ = &work;
      error_ = nullptr;
      ++generation_;
    }
    wake_.notify_all();
  }
  std::exception_ptr error;
  try {
    if (meanwhile) meanwhile();
    for (std::size_t part = on_threads; part < parts; ++part) work(part);
  } catch (...) {
    error = std::current_exception();
  }
  if (on_threads > 0) {
    std::unique_lock lock(mutex_);
    // Waits even after the caller's own work threw, as the threads still use `work`, which may be
    // gone once this returns.
    done_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
    if (!error) error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace vellumark
