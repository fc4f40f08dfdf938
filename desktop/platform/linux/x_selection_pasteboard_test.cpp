#include "desktop/platform/linux/x_selection_pasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/testing/wayland_session.h"
#include "desktop/platform/linux/wayland_copy_test.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using vellumark::testing::HeadlessGnome;
using vellumark::testing::VirtualKeyboard;
using vellumark::testing::WaylandSessionEnv;

class GnomeWaylandPasteboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto why = HeadlessGnome::why_not()) GTEST_SKIP() << *why;
    gnome_ = new HeadlessGnome();
    gnome_->enter();  // XWayland's cookie, for our connection
    // A headless seat has no keyboard, and wl-copy needs the keyboard's focus here.
    keyboard_ = new VirtualKeyboard(VELLUMARK_VIRTUAL_KEYBOARD, gnome_->env());
  }
  static void TearDownTestSuite() {
    delete keyboard_;
    delete gnome_;
  }
  void SetUp() override {
    if (gnome_ == nullptr) GTEST_SKIP();
    pasteboard_ = std::make_unique<XSelectionPasteboard>(gnome_->env().x_display);
    ASSERT_TRUE(pasteboard_->connected());
  }

  static HeadlessGnome* gnome_;
  static VirtualKeyboard* keyboard_;
  std::unique_ptr<XSelectionPasteboard> pasteboard_;
};

HeadlessGnome* GnomeWaylandPasteboardTest::gnome_ = nullptr;
VirtualKeyboard* GnomeWaylandPasteboardTest::keyboard_ = nullptr;

// No window of ours exists, let alone one with the focus: the copy is heard all the same.
TEST_F(GnomeWaylandPasteboardTest, HearsEveryCopyOfAWaylandClientWithoutFocus) {
  for (const std::string text : {"first copy from Wayland", "second — ünïcode ✓"}) {
    wayland_copy(gnome_->env(), *pasteboard_, text);
    EXPECT_EQ(pasteboard_->text(), text);
  }
  EXPECT_THAT(pasteboard_->types(), Contains("UTF8_STRING"));
}

TEST_F(GnomeWaylandPasteboardTest, ReadsALargePictureByItsType) {
  const std::string picture = big_payload();
  wayland_copy(gnome_->env(), *pasteboard_, picture, "image/png");
  EXPECT_THAT(pasteboard_->types(), Contains("image/png"));
  const auto png = pasteboard_->png();
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(std::string(png->begin(), png->end()), picture);
  EXPECT_FALSE(pasteboard_->tiff().has_value());
  EXPECT_FALSE(pasteboard_->text().has_value());
}

TEST_F(GnomeWaylandPasteboardTest, GivesUpAContentLargerThanItsLimit) {
  XSelectionPasteboard small(gnome_->env().x_display, 2s, 64 * 1024);
  wayland_copy(gnome_->env(), small, big_payload(), "image/png");
  EXPECT_FALSE(small.png().has_value());
  // The connection still serves the next copy.
  wayland_copy(gnome_->env(), small, "after the large one");
  EXPECT_EQ(small.text(), "after the large one");
}

TEST(XSelectionPasteboardTest, WithoutAnXServerItHasNothingAndNeverMoves) {
  XSelectionPasteboard pasteboard(":65000", 200ms);
  EXPECT_FALSE(pasteboard.connected());
  EXPECT_EQ(pasteboard.change_count(), 0);
  EXPECT_TRUE(pasteboard.types().empty());
  EXPECT_FALSE(pasteboard.text().has_value());
  EXPECT_FALSE(pasteboard.png().has_value());
}

}  // namespace
}  // namespace vellumark::app
