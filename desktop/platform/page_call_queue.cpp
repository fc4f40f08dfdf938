#include "desktop/platform/page_call_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/exception_type.h"
#include "core/base/log.h"

namespace vellumark::app {
namespace {

auto queue_log() {
  return logger("vellumark_app::shell");
}

void run_one(const PageCallHandler& handler, PageCall call) {
  try {
    handler(std::move(call));
  } catch (const std::exception& e) {
    queue_log()->error("a page call failed: {}", exception_type(e));
  }
}

}  // namespace

// Shared with the queue's thread, which may outlive the queue when stop() gives up on it.
struct PageCallQueue::State {
  PageCallHandler handler;
  PageCallRouter hands_off;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PageCall> queue;
  bool closed = false;
  bool finished = false;
  std::optional<bool> stop_result;
  std::thread thread;

  void run() {
    while (true) {
      PageCall next;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closed || !queue.empty(); });
        if (closed) break;
        next = std::move(queue.front());
        queue.pop_front();
      }
      run_one(handler, std::move(next));
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
};

PageCallQueue::PageCallQueue(PageCallHandler handler, PageCallRouter hands_off,
                             std::string thread_name)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->hands_off = std::move(hands_off);
  try {
    state_->thread = std::thread([state = state_, name = std::move(thread_name)] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      state->run();
    });
  } catch (const std::system_error& e) {
    queue_log()->error("the page calls' thread could not start: {}", e.what());
    state_->closed = true;
    state_->finished = true;
  }
}

PageCallQueue::~PageCallQueue() {
  stop(std::chrono::seconds(5));
}

bool PageCallQueue::push(PageCall call) {
  State& s = *state_;
  if (s.hands_off && s.hands_off(call.name)) {
    {
      std::lock_guard lock(s.mutex);
      if (s.closed) return false;
    }
    run_one(s.handler, std::move(call));
    return true;
  }
  {
    std::lock_guard lock(s.mutex);
    if (s.closed) return false;
    s.queue.push_back(std::move(call));
  }
  s.changed.notify_one();
  return true;
}

bool PageCallQueue::stop(std::chrono::milliseconds deadline) {
  State& s = *state_;
  std::deque<PageCall> dropped;
  std::unique_lock lock(s.mutex);
  if (s.stop_result) return *s.stop_result;
  s.closed = true;
  dropped.swap(s.queue);
  s.changed.notify_all();
  const bool ended = s.changed.wait_for(lock, deadline, [&s] { return s.finished; });
  s.stop_result = ended;
  lock.unlock();
  if (s.thread.joinable()) {
    if (ended) {
      s.thread.join();
    } else {
      queue_log()->warn("a page command was still running at the stop");
      s.thread.detach();
    }
  }
  // The dropped calls' reply handles go here, outside the lock: letting one go may run code
  // of its own.
  dropped.clear();
  return ended;
}

}  // namespace vellumark::app
