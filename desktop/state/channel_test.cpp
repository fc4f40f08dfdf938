/*
 * Tests the channel on one thread and across four. Each test takes a pair from make_channel and
 * ends a side by moving it into a block-local value, whose destructor detaches the sender or
 * closes the receiver.
 */
#include "desktop/state/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vellumark::app {
namespace {

TEST(ChannelTest, ReceiverDrainsInOrderThenSeesTheEndWhenEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  {
    // The copy raises the sender count to 2; the block's end takes it back to 1, so the channel
    // stays open.
    Sender<int> second = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(second.send(2));
  }
  ASSERT_TRUE(tx.send(3));
  { Sender<int> gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.closed());
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<std::string>();
  { auto dropped = std::move(rx); }
  EXPECT_FALSE(tx.send("lost"));
  EXPECT_FALSE(Sender<std::string>().send("empty sender"));
}

TEST(ChannelTest, ManyThreadsSendEverythingToTheOneReceiver) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns a copy of the sender, which is destroyed with the thread's function; the
    // receive loop ends only after the fourth.
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
    });
  }
  { auto last = std::move(tx); }
  // Starts at -1 so that thread 0's first value, 0, counts as greater.
  std::vector<int> last_of(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    // 2345 came from thread 2, as its value 345.
    int t = *v / 1000;
    EXPECT_GT(*v, last_of[t]) << "one sender's values stay in order";
    last_of[t] = *v;
    ++count;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, 4000);
}

TEST(ChannelTest, TimedReceiveGivesNothingWhenNothingArrives) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), std::nullopt);
  // Empty but not closed, since `tx` still lives.
  EXPECT_FALSE(rx.closed());
  tx.send(7);
  EXPECT_EQ(rx.queued(), 1u);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), 7);
}

}  // namespace
}  // namespace vellumark::app
