#pragma once
// A value that is only reached while its mutex is held.

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace vellumark::app {

template <typename T, typename M = std::mutex>
class Guarded {
 public:
  // Access to the value for as long as the lock lives.
  class Lock {
   public:
    Lock(std::unique_lock<M> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    std::unique_lock<M> lock_;
    T* value_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Lock lock() { return Lock(std::unique_lock<M>(mutex_), &value_); }

  // Access under the mutex locked by `take(mutex)` rather than by its lock(), for a mutex with
  // more than one way in; the Lock lets go of it through its unlock() as usual.
  template <typename Take>
  Lock lock_by(Take&& take) {
    take(mutex_);
    return Lock(std::unique_lock<M>(mutex_, std::adopt_lock), &value_);
  }

  // The mutex itself, for what it offers beside locking (the engine's gate).
  M& mutex() { return mutex_; }

  // Gives up after `limit` (timed mutexes only): none when the lock was not had in time.
  std::optional<Lock> try_lock_for(std::chrono::milliseconds limit) requires requires(M m) {
    m.try_lock_for(limit);
  }
  {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer has no hook for the steady clock's timed lock (pthread_mutex_clocklock),
    // which try_lock_for uses: it would see only the unlock, report that, and check nothing
    // that the lock guards. The realtime clock's timed lock is one it sees.
    std::unique_lock<M> lock(mutex_, std::chrono::system_clock::now() + limit);
#else
    std::unique_lock<M> lock(mutex_, limit);
#endif
    if (!lock.owns_lock()) return std::nullopt;
    return Lock(std::move(lock), &value_);
  }

  // A copy of the value, taken under the lock.
  T get() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  M mutex_;
  T value_;
};

}  // namespace vellumark::app
