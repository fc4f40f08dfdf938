#pragma once
// The run time of the background commands: a pool of task threads ("vm-task") that run the
// commands' tasks, and a pool of blocking workers ("vm-blocking") for the work that reads
// many files, pictures or PDFs, or runs other programs, so that such work never holds a
// task thread for long.
//
// One object per program (main, vm-invoke, a test), never a static: the pools end with
// it. Stopping drops the work still queued without running it (a dropped task never
// answers its call) and waits, up to a deadline, for the work that is running; tasks hold
// what they use by shared pointer, so nothing they reach is destroyed under them.
//
// Thread-safety: every member may be called from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace vellumark::app {

class TaskRuntime {
 public:
  struct Sizes {
    std::size_t tasks = 4;
    std::size_t blocking = 8;
  };

  // Starts both pools. A thread that cannot be started leaves its pool smaller; a pool
  // with no thread at all runs nothing.
  explicit TaskRuntime(Sizes sizes = Sizes{4, 8});
  // Stops as `stop` does with a deadline of two seconds.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues `task` on the task pool; returns at once. After stop(), nothing runs.
  void spawn(std::function<void()> task);
  // Queues `work` on the blocking pool; returns at once.
  void spawn_blocking(std::function<void()> work);

  // Runs `work` on the blocking pool and waits for its result, which it returns (an
  // exception of the work is thrown here). Called on a blocking worker, it runs the work
  // in place. When the run time stops before the work ran, throws std::future_error.
  template <class F>
  std::invoke_result_t<F> blocking(F&& work) {
    using R = std::invoke_result_t<F>;
    if (on_blocking_worker()) return std::forward<F>(work)();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    // Only the queued work holds the task: dropped unrun, it breaks the promise and wakes us.
    spawn_blocking([task = std::move(task)] { (*task)(); });
    return future.get();
  }

  // Drops the queued work, ends both pools and waits up to `deadline` for the work that is
  // running. True when every thread ended in time; threads still busy then are left to end
  // by themselves.
  bool stop(std::chrono::milliseconds deadline);
  // Whether stop() has begun: from then on, work that waited for the blocking pool is woken
  // by std::future_error.
  bool stopping() const;

  // Whether the calling thread is one of this program's task threads, or blocking workers.
  static bool on_task_thread();
  static bool on_blocking_worker();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::app
