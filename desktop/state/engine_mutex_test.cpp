#include "desktop/state/engine_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace vellumark::app {
namespace {

using std::chrono::milliseconds;

// While a long write runs through the gate: a reader takes the mutex, a timed holder gives up
// at its limit, and a holder waits at the gate until the write returns, then has the value.
TEST(EngineMutex, ReadersGoOnBesideALongWriteAndHoldersWaitAtTheGate) {
  Guarded<int, EngineMutex> guarded(7);
  std::promise<void> writing, finish;
  std::thread writer([&] {
    guarded.mutex().gate().alone(
        [&] {
          writing.set_value();
          finish.get_future().wait();
        },
        {});
  });
  writing.get_future().wait();
  {
    auto reading = guarded.lock_by([](EngineMutex& m) { m.lock_reading(); });
    EXPECT_EQ(*reading, 7);
  }
  EXPECT_FALSE(guarded.try_lock_for(milliseconds(20))) << "a holder passed during the write";
  auto held = std::async(std::launch::async, [&] { return *guarded.lock() + 1; });
  finish.set_value();
  writer.join();
  EXPECT_EQ(held.get(), 8);
}

// Each way in gives back what it took, whatever came before: after holders of every kind, a
// long write finds the gate free, and a holder the write waits for lets it run when it goes.
TEST(EngineMutex, EveryWayInLeavesTheGateAsItFoundIt) {
  Guarded<int, EngineMutex> guarded(0);
  { auto a = guarded.lock(); }
  {
    auto b = guarded.lock_by([](EngineMutex& m) { m.lock_reading(); });
  }
  {
    auto c = guarded.try_lock_for(milliseconds(100));
    ASSERT_TRUE(c);
  }
  auto held = std::make_optional(guarded.lock());
  auto wrote =
      std::async(std::launch::async, [&] { return guarded.mutex().gate().alone([] {}, {}); });
  held.reset();
  EXPECT_TRUE(wrote.get());
}

}  // namespace
}  // namespace vellumark::app
