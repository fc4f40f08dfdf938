#pragma once
// An unbounded first-in first-out channel with many senders and one receiver.
//
// The channel closes when its last Sender is gone: the receiver then drains what is queued
// and sees the end. A send after the receiver is gone fails (returns false) and drops the
// value. Senders are copied freely, across threads; the Receiver is moved, never copied.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vellumark::app {

namespace detail {
template <typename T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : core_(other.core_) { attach(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; false (the value dropped) when the receiver is gone or the sender is
  // empty (default-made or moved from).
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }

  explicit operator bool() const { return core_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    attach();
  }
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; none once the channel is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return pop_locked();
  }

  // A queued value, or none at once when nothing is queued.
  std::optional<T> try_recv() {
    std::lock_guard lock(core_->mutex);
    return pop_locked();
  }

  // Waits at most `limit` for a value.
  std::optional<T> recv_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, limit,
                          [&] { return !core_->queue.empty() || core_->senders == 0; });
    return pop_locked();
  }

  // True once every sender is gone and nothing is queued.
  bool closed() {
    std::lock_guard lock(core_->mutex);
    return core_->senders == 0 && core_->queue.empty();
  }

  std::size_t queued() {
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  std::optional<T> pop_locked() {
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return value;
  }
  void close() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->queue.clear();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace vellumark::app
