// Real sleeping: a sleep that asks to be woken ends when it is woken, a plain one sleeps on,
// and the stop ends both.
#include "desktop/platform/linux/system_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;

TEST(SystemSleeperTest, AWakeEndsOnlyTheSleepsWhoseQuestionIsAnsweredYes) {
  SystemSleeper sleeper;
  std::atomic<bool> files{false};
  auto woken = std::async(std::launch::async, [&] {
    sleeper.sleep_until_woken(10min, [&] { return files.load(); });
  });
  std::atomic<bool> plain_done{false};
  std::thread plain([&] {
    sleeper.sleep_for(10min);
    plain_done = true;
  });
  // A wake with the answer still no changes nothing; with yes, that sleep ends.
  sleeper.wake_sleepers();
  EXPECT_EQ(woken.wait_for(200ms), std::future_status::timeout);
  files = true;
  sleeper.wake_sleepers();
  ASSERT_EQ(woken.wait_for(60s), std::future_status::ready) << "the woken sleep ended";
  EXPECT_FALSE(plain_done) << "a plain sleep sleeps on";
  sleeper.interrupt();
  plain.join();
  EXPECT_TRUE(plain_done);
  // After the stop no sleep waits.
  sleeper.sleep_until_woken(10min, [] { return false; });
}

}  // namespace
}  // namespace vellumark::app
