/*
 * Runs the idle reader against a private X server and against a display number where no server is
 * expected. Both tests overwrite DISPLAY for the whole process.
 */
#include "desktop/platform/linux/input_idle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/testing/xvfb.h"

namespace vellumark::app {
namespace {

TEST(InputIdle, ReadsTheDisplaysIdleCounter) {
  vellumark::testing::Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  XssInputIdle idle;
  auto first = idle.seconds_since_input();
  ASSERT_TRUE(first);
  EXPECT_GE(*first, 0.0);
  // Nobody types on a private server: the counter only grows.
  auto second = idle.seconds_since_input();
  ASSERT_TRUE(second);
  EXPECT_GE(*second, *first);
}

TEST(InputIdle, KnowsNothingWithoutADisplay) {
  setenv("DISPLAY", ":999", 1);
  XssInputIdle idle;
  EXPECT_EQ(idle.seconds_since_input(), std::nullopt);
  // Asked twice because a failed open keeps no connection: this call tries again and must still
  // give none.
  EXPECT_EQ(idle.seconds_since_input(), std::nullopt);
}

}  // namespace
}  // namespace vellumark::app
