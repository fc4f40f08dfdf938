#include "desktop/commands/dispatcher/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vellumark::app {
namespace {

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(TaskRuntimeTest, TasksAndBlockingWorkRunOnTheirNamedPools) {
  TaskRuntime runtime;
  std::promise<std::string> done;
  runtime.spawn([&] {
    const std::string task = thread_name();
    const std::string worker = runtime.blocking([] { return thread_name(); });
    done.set_value(task + " " + worker);
  });
  EXPECT_EQ(done.get_future().get(), "vm-task vm-blocking");
}

TEST(TaskRuntimeTest, BlockingWorkPassesItsExceptionAndRunsInPlaceOnAWorker) {
  TaskRuntime runtime;
  EXPECT_THROW(runtime.blocking([]() -> int { throw std::runtime_error("broken picture"); }),
               std::runtime_error);
  std::promise<bool> nested;
  runtime.spawn_blocking([&] {
    // A blocking worker that asks for blocking work does it itself instead of waiting for
    // another worker (all eight could be waiting).
    nested.set_value(runtime.blocking([] { return TaskRuntime::on_blocking_worker(); }));
  });
  EXPECT_TRUE(nested.get_future().get());
}

TEST(TaskRuntimeTest, StopDropsQueuedWorkAndLeavesRunningWorkToEnd) {
  auto runtime = std::make_unique<TaskRuntime>(TaskRuntime::Sizes{1, 1});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto kept = std::make_shared<int>(7);  // what a task holds lives as long as the task
  std::atomic<bool> queued_ran{false};
  std::atomic<int> seen{0};
  runtime->spawn([&, kept, released] {
    started.set_value();
    released.wait();
    seen = *kept;
  });
  started.get_future().wait();
  runtime->spawn([&] { queued_ran = true; });
  EXPECT_FALSE(runtime->stop(std::chrono::milliseconds(50)));
  runtime.reset();  // the task still runs; nothing it uses is gone
  release.set_value();
  while (seen == 0) std::this_thread::yield();
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(queued_ran);
}

TEST(TaskRuntimeTest, ATaskWaitingForDroppedBlockingWorkIsWokenAtStop) {
  TaskRuntime runtime({1, 1});
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  std::promise<void> worker_busy;
  runtime.spawn_blocking([&, held] {
    worker_busy.set_value();
    held.wait();
  });
  worker_busy.get_future().wait();
  std::promise<void> task_started;
  std::promise<std::string> outcome;
  runtime.spawn([&] {
    task_started.set_value();
    try {
      runtime.blocking([] { return 1; });  // queued behind the busy worker, or refused
      outcome.set_value("ran");
    } catch (const std::future_error&) {
      outcome.set_value("dropped");
    }
  });
  task_started.get_future().wait();
  // Both pools are busy past the deadline; the queued blocking work is dropped once the
  // worker is free, which wakes the task.
  EXPECT_FALSE(runtime.stop(std::chrono::milliseconds(50)));
  hold.set_value();
  EXPECT_EQ(outcome.get_future().get(), "dropped");
}

}  // namespace
}  // namespace vellumark::app
