// The page-call queue's contract without a display: arrival order on its own thread, calls
// handed on at once, and the stop (queued calls dropped, the running one given a deadline).
#include "desktop/platform/page_call_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// What the handler saw, and calls it holds until the test lets them go.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  std::vector<std::string> threads;
  std::vector<std::string> held;  // names the handler waits in until released
  std::vector<std::string> released;
  int running = 0;
  int most_at_once = 0;

  PageCallHandler handler() {
    return [this](PageCall call) {
      std::unique_lock lock(mutex);
      ++running;
      most_at_once = std::max(most_at_once, running);
      order.push_back(call.name);
      threads.push_back(thread_name());
      changed.notify_all();
      if (std::ranges::find(held, call.name) != held.end())
        changed.wait(lock,
                     [&] { return std::ranges::find(released, call.name) != released.end(); });
      --running;
      changed.notify_all();
      if (call.name == "throws") throw std::runtime_error("a fault of the command");
      lock.unlock();
      if (call.reply) call.reply(PageReply{true, "\"" + call.name + "\""});
    };
  }

  bool wait_for(std::size_t calls) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return order.size() >= calls; });
  }

  void release(const std::string& name) {
    std::lock_guard lock(mutex);
    released.push_back(name);
    changed.notify_all();
  }
};

PageCall call_named(std::string name, ReplyHandle reply = {}) {
  return PageCall{std::move(name), "{}", "main", std::move(reply)};
}

TEST(PageCallQueue, AnswersQueuedCallsOneAtATimeInArrivalOrderOnItsOwnThread) {
  Recorder r;
  r.held = {"first"};
  PageCallQueue queue(r.handler());
  std::atomic<int> answered{0};
  auto reply = [&](PageReply) { ++answered; };
  for (const char* name : {"first", "second", "throws", "third"})
    EXPECT_TRUE(queue.push(call_named(name, reply)));
  ASSERT_TRUE(r.wait_for(1));
  r.release("first");
  ASSERT_TRUE(r.wait_for(4));
  EXPECT_TRUE(queue.stop(5s));
  EXPECT_EQ(r.order, (std::vector<std::string>{"first", "second", "throws", "third"}))
      << "a call that throws does not stop the ones after it";
  EXPECT_EQ(r.most_at_once, 1);
  for (const auto& name : r.threads) EXPECT_EQ(name, "vm-commands");
  EXPECT_EQ(answered.load(), 3);
}

TEST(PageCallQueue, HandsOnWhatTheRouterSaysAtOnceWhileAQueuedCallRuns) {
  Recorder r;
  r.held = {"long"};
  PageCallQueue queue(r.handler(), [](std::string_view name) { return name.starts_with("bg_"); });
  EXPECT_TRUE(queue.push(call_named("long")));
  ASSERT_TRUE(r.wait_for(1));
  // The queue's thread is busy: a background call still goes at once, on this thread; an
  // immediate one waits behind the long call.
  EXPECT_TRUE(queue.push(call_named("bg_search")));
  EXPECT_TRUE(queue.push(call_named("next")));
  {
    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.order, (std::vector<std::string>{"long", "bg_search"}));
    EXPECT_EQ(r.threads[1], thread_name());
  }
  r.release("long");
  ASSERT_TRUE(r.wait_for(3));
  EXPECT_EQ(r.order.back(), "next");
  EXPECT_EQ(r.threads.back(), "vm-commands");
}

// A reply handle that tells when it is let go unanswered.
struct Watched {
  std::shared_ptr<std::atomic<int>> gone = std::make_shared<std::atomic<int>>(0);
  ReplyHandle handle() {
    struct Tell {
      explicit Tell(std::shared_ptr<std::atomic<int>> g) : gone(std::move(g)) {}
      std::shared_ptr<std::atomic<int>> gone;
      ~Tell() { ++*gone; }
    };
    return [tell = std::make_shared<Tell>(gone)](PageReply) {};
  }
};

TEST(PageCallQueue, StopDropsQueuedCallsAndWaitsForTheRunningOneWithinItsDeadline) {
  struct Case {
    const char* name;
    bool running_ends;
  };
  for (const Case c : {Case{"the running call ends in time", true},
                       Case{"the running call outlasts the deadline", false}}) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<Recorder>();
    r->held = {"running"};
    Watched queued;
    std::optional<PageCallQueue> queue;
    queue.emplace(r->handler(), [](std::string_view name) { return name == "bg"; });
    EXPECT_TRUE(queue->push(call_named("running")));
    ASSERT_TRUE(r->wait_for(1));
    EXPECT_TRUE(queue->push(call_named("queued", queued.handle())));

    std::thread releaser;
    if (c.running_ends)
      releaser = std::thread([&] {
        // Once the stop has begun, the running call ends.
        while (queue->push(call_named("probe-not-queued"))) std::this_thread::yield();
        r->release("running");
      });
    const bool ended = queue->stop(c.running_ends ? 30s : 200ms);
    if (releaser.joinable()) releaser.join();
    EXPECT_EQ(ended, c.running_ends);
    EXPECT_EQ(queue->stop(1s), ended) << "a second stop answers as the first";
    EXPECT_FALSE(queue->push(call_named("late")));
    EXPECT_FALSE(queue->push(call_named("bg"))) << "nothing is handed on after the stop";
    EXPECT_EQ(queued.gone->load(), 1) << "the queued call was dropped, its handle let go";
    queue.reset();
    // The call left running still ends by itself, with the handler it was given.
    r->release("running");
    std::unique_lock lock(r->mutex);
    EXPECT_TRUE(r->changed.wait_for(lock, 30s, [&] { return r->running == 0; }));
    EXPECT_EQ(std::ranges::count(r->order, "queued"), 0);
    EXPECT_EQ(std::ranges::count(r->order, "late"), 0);
  }
}

}  // namespace
}  // namespace vellumark::app
