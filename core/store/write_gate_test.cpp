#include "core/store/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/testing/eventually.h"

namespace vellumark {
namespace {

using std::chrono::steady_clock;

// A long write waits for the passes held when it comes, and runs once they are given back.
TEST(WriteGate, ALongWriteWaitsForThePassesHeld) {
  WriteGate gate;
  gate.enter();
  std::atomic<bool> pass_held{true};
  std::atomic<bool> asked{false};  // the write is waiting: it asks whether to stop
  std::atomic<bool> held_while_writing{true};
  std::thread writer([&] {
    const bool ran = gate.alone([&] { held_while_writing = pass_held.load(); },
                                [&] {
                                  asked = true;
                                  return false;
                                });
    EXPECT_TRUE(ran);
  });
  ASSERT_TRUE(testing::eventually([&] { return asked.load(); }));
  pass_held = false;
  gate.leave();
  writer.join();
  EXPECT_FALSE(held_while_writing.load()) << "the write ran while a pass was held";
}

// While a long write runs, users wait at the gate: a deadline passes without a pass; once it
// returns, they come in.
TEST(WriteGate, UsersWaitWhileALongWriteRuns) {
  WriteGate gate;
  std::promise<void> writing, finish;
  std::thread writer([&] {
    gate.alone(
        [&] {
          writing.set_value();
          finish.get_future().wait();
        },
        {});
  });
  writing.get_future().wait();
  EXPECT_FALSE(gate.enter_until(steady_clock::now() + std::chrono::milliseconds(20)));
  auto entered = std::async(std::launch::async, [&] { gate.enter(); });
  finish.set_value();
  writer.join();
  entered.get();  // returns only with a pass
  gate.leave();
}

// A long write asked to stop while it waits does not run, and the gate stays open to users
// and to the next write.
TEST(WriteGate, ALongWriteToldToStopWhileWaitingDoesNotRun) {
  WriteGate gate;
  gate.enter();
  bool ran = false;
  EXPECT_FALSE(gate.alone([&] { ran = true; }, [] { return true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(gate.enter_until(steady_clock::now())) << "a second user passes";
  gate.leave();
  gate.leave();
  EXPECT_TRUE(gate.alone([&] { ran = true; }, {}));
  EXPECT_TRUE(ran);
}

// Two users take turns so that one of them always holds a pass: each, once in, waits for the
// other to come in too before it leaves (or gives up after a moment, when the gate keeps the
// other out). After its wait the long write still gets its turn.
TEST(WriteGate, UsersTakingTurnsCannotPutALongWriteOffForever) {
  WriteGate gate;
  std::atomic<bool> done{false};
  std::atomic<int> holding{0};
  auto user = [&] {
    while (!done) {
      gate.enter();
      ++holding;
      const auto give_up = steady_clock::now() + std::chrono::milliseconds(50);
      while (holding.load() < 2 && !done && steady_clock::now() < give_up)
        std::this_thread::yield();
      --holding;
      gate.leave();
    }
  };
  std::thread a(user), b(user);
  std::thread writer([&] {
    EXPECT_TRUE(gate.alone([] {}, {}));
    done = true;
  });
  EXPECT_TRUE(testing::eventually([&] { return done.load(); }));
  done = true;
  writer.join();
  a.join();
  b.join();
}

}  // namespace
}  // namespace vellumark
