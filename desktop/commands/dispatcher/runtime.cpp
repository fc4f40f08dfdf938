#include "desktop/commands/dispatcher/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/exception_type.h"
#include "core/base/log.h"
#include "desktop/state/thread.h"

namespace vellumark::app {
namespace {

enum class PoolKind { none, tasks, blocking };
thread_local PoolKind current_pool = PoolKind::none;

auto runtime_log() {
  return logger("vellumark_app::commands");
}

// One pool: an io_context run by a fixed set of named threads. The threads keep the pool
// alive by shared pointer, so a thread that outlives the run time (still busy at its stop)
// finds its io_context intact when it returns to it.
struct Pool : std::enable_shared_from_this<Pool> {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
      asio::make_work_guard(io)};
  std::mutex mutex;
  std::condition_variable ended_cv;
  std::size_t running = 0;
  std::vector<std::thread> threads;

  void start(const char* name, PoolKind kind, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto self = shared_from_this();
      auto t = spawn_thread(name, [self, kind] {
        current_pool = kind;
        self->io.run();
        std::lock_guard lock(self->mutex);
        --self->running;
        self->ended_cv.notify_all();
      });
      if (!t) {
        runtime_log()->error("could not start a {} thread: {}", name, to_string(t.error()));
        continue;
      }
      std::lock_guard lock(mutex);
      ++running;
      threads.push_back(std::move(*t));
    }
  }

  void post(std::function<void()> work) {
    asio::post(io, [work = std::move(work)] {
      // A pool thread must survive whatever one piece of work throws.
      try {
        work();
      } catch (const std::exception& e) {
        runtime_log()->error("a background task failed: {}", exception_type(e));
      } catch (...) {
        runtime_log()->error("a background task failed");
      }
    });
  }

  // Stops the io_context (queued handlers are never run) and waits for the threads.
  bool stop(std::chrono::steady_clock::time_point until) {
    guard.reset();
    io.stop();
    std::unique_lock lock(mutex);
    const bool all = ended_cv.wait_until(lock, until, [&] { return running == 0; });
    std::vector<std::thread> mine = std::move(threads);
    threads.clear();
    lock.unlock();
    for (auto& t : mine) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // stopped from one of its own threads: it cannot join itself
      } else if (all) {
        t.join();
      } else {
        t.detach();
      }
    }
    return all;
  }
};

}  // namespace

struct TaskRuntime::Impl {
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards the two pointers; null once stopped
  std::shared_ptr<Pool> tasks = std::make_shared<Pool>();
  std::shared_ptr<Pool> blocking = std::make_shared<Pool>();

  void post(std::shared_ptr<Pool> Impl::*pool, std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (this->*pool) (this->*pool)->post(std::move(work));
  }
};

TaskRuntime::TaskRuntime(Sizes sizes) : impl_(std::make_unique<Impl>()) {
  impl_->tasks->start("vm-task", PoolKind::tasks, sizes.tasks);
  impl_->blocking->start("vm-blocking", PoolKind::blocking, sizes.blocking);
}

TaskRuntime::~TaskRuntime() {
  stop(std::chrono::seconds(2));
}

void TaskRuntime::spawn(std::function<void()> task) {
  impl_->post(&Impl::tasks, std::move(task));
}

void TaskRuntime::spawn_blocking(std::function<void()> work) {
  impl_->post(&Impl::blocking, std::move(work));
}

bool TaskRuntime::stop(std::chrono::milliseconds deadline) {
  std::shared_ptr<Pool> tasks;
  std::shared_ptr<Pool> blocking;
  {
    std::lock_guard lock(impl_->mutex);
    // Told with the pools taken away: work asked for from then on is dropped at once.
    impl_->stopping = true;
    tasks = std::move(impl_->tasks);
    blocking = std::move(impl_->blocking);
  }
  if (!tasks) return true;  // stopped before
  const auto until = std::chrono::steady_clock::now() + deadline;
  // No queued task starts from now on.
  tasks->guard.reset();
  tasks->io.stop();
  // Dropping the blocking pool's queue wakes the tasks that wait for work in it: their wait
  // ends with std::future_error, and they return to their stopped pool.
  const bool blocking_ended = blocking->stop(until);
  blocking.reset();
  const bool tasks_ended = tasks->stop(until);
  if (!blocking_ended || !tasks_ended)
    runtime_log()->warn("background work still running at exit was left to end by itself");
  return blocking_ended && tasks_ended;
}

bool TaskRuntime::stopping() const {
  return impl_->stopping;
}

bool TaskRuntime::on_task_thread() {
  return current_pool == PoolKind::tasks;
}

bool TaskRuntime::on_blocking_worker() {
  return current_pool == PoolKind::blocking;
}

}  // namespace vellumark::app
