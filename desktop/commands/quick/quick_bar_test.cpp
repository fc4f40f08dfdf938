// The quick-search bar's window on the recording shell, with the real store and a fake
// clock: the shortcut, the restored query, where the bar goes, hiding, and how often the
// applications are listed.

#include <gtest/gtest.h>

#include "desktop/commands/command_harness_test.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/windows.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using testing::Lines;

// Drives the bar's window functions against a shell that records every call as a line of text, so
// a test compares what was done, in order, with a list of such lines. Each test starts from a
// harness whose bar is already created and whose record is empty, then presses the shortcut or
// calls show and hide directly. Time passes for the bar only when a test advances the fake clock.
// Listing the applications runs on threads, so settle() has to come before a test reads how often
// they were listed.
struct BarHarness : CommandHarness {
  // With `onboarded` false neither key is stored, so a test can add consent alone and get the
  // half-finished state.
  explicit BarHarness(bool onboarded = true) {
    if (onboarded) {
      kv_set("consent_given_at", "2026-03-07T14:00:00+00:00");
      kv_set("onboarding_done", "2026-03-07T14:05:00+00:00");
    }
    (void)shell.create_window(WindowSpec{.label = "main", .visible = false});
    create_quick_window(app);
    settle();
    // Creating the windows was recorded too; without this the lists compared below would start
    // with those lines.
    shell.clear_calls();
  }
  // Waits for the threads the bar started (index builds, delayed hides).
  void settle() {
    // The deadline is on the real steady clock: the fake one stands still and would never reach
    // it.
    state().threads->join(StopStage::makers,
                          std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // A joined stage takes no threads any more: a fresh set for the next ones.
    state().threads = std::make_shared<AppThreads>();
  }
};

TEST(QuickBarTest, TheShortcutTogglesTheBarUnlessPractisingOrNotYetOnboarded) {
  {
    BarHarness h;
    on_global_shortcut(h.app);
    EXPECT_EQ(h.shell.calls(),
              (Lines{"set_window_pinned quick true", R"(emit_to quick quick-show "")",
                     "show_window quick", "focus_window quick"}));
    // Activation is queued rather than done within the shortcut, which is why it is missing from
    // the list above.
    h.shell.run_pending();
    EXPECT_EQ(h.shell.calls().back(), "activate_app");
    h.shell.clear_calls();
    on_global_shortcut(h.app);
    EXPECT_EQ(h.shell.calls(), (Lines{"hide_window quick", "emit_to quick quick-hidden null"}));
    h.shell.clear_calls();
    // While practising, a press is only announced, and to no window in particular; the bar hidden
    // just before stays hidden.
    h.state().shortcut_practice = true;
    on_global_shortcut(h.app);
    EXPECT_EQ(h.shell.calls(), (Lines{"emit shortcut-pressed null"}));
  }
  // Both unfinished states count: neither key stored, and consent without onboarding_done. The
  // main window comes up instead.
  for (bool consent : {false, true}) {
    BarHarness h(false);
    if (consent) h.kv_set("consent_given_at", "2026-03-07T14:00:00+00:00");
    on_global_shortcut(h.app);
    EXPECT_FALSE(h.shell.window_visible(kQuickWindow)) << consent;
    EXPECT_TRUE(h.shell.window_visible(kMainWindow)) << consent;
    EXPECT_TRUE(h.shell.calls_starting("emit").empty()) << "no route: " << consent;
  }
}

TEST(QuickBarTest, InWindowModeTheShortcutTogglesTheMainWindow) {
  BarHarness h;
  h.kv_set("shortcut_opens", "window");
  on_global_shortcut(h.app);
  EXPECT_TRUE(h.shell.window_visible(kMainWindow));
  EXPECT_EQ(h.shell.calls_starting("emit"), Lines{R"(emit_to main navigate "search")"});
  h.shell.clear_calls();
  on_global_shortcut(h.app);  // visible and focused
  EXPECT_EQ(h.shell.calls(), (Lines{"hide_window main", "activation_policy accessory"}));
  h.shell.show_window(kMainWindow);
  h.shell.lose_focus();
  h.shell.clear_calls();
  on_global_shortcut(h.app);  // visible, not focused: brought forward
  EXPECT_EQ(h.shell.calls_starting("emit"), Lines{R"(emit_to main navigate "search")"});
}

TEST(QuickBarTest, AQueryHiddenWithin59SecondsComesBack) {
  // The limit is exclusive: after 59 seconds the text returns, after exactly 60 the bar opens
  // empty.
  for (auto [seconds, restored] : {std::pair{59, "\"tax\""}, std::pair{60, "\"\""}}) {
    BarHarness h;
    on_global_shortcut(h.app);
    ASSERT_TRUE(h.call("quick_hide", R"({"query": "tax"})", "quick").ok);
    h.clock.advance(std::chrono::seconds(seconds));
    h.shell.clear_calls();
    on_global_shortcut(h.app);
    EXPECT_EQ(h.shell.calls_starting("emit"),
              Lines{std::string("emit_to quick quick-show ") + restored})
        << seconds;
    on_global_shortcut(h.app);  // a hide by the shortcut keeps what was remembered
    // This holds in the 60-second case too: the age is judged when the bar is shown, and a query
    // that is too old stays stored.
    EXPECT_EQ((*h.quick().last.lock())->query, "tax");
  }
}

TEST(QuickBarTest, TheBarIsCentredOnTheMonitorUnderThePointerAtItsScale) {
  const Monitor left{0, 0, 1920, 1080, 1.0};
  const Monitor right{1920, 0, 2880, 1800, 2.0};
  // An absent pointer or monitor list stands for a shell that can't tell; `moves` is empty when
  // the bar must not be moved.
  struct Case {
    std::optional<ScreenPoint> pointer;
    std::optional<std::vector<Monitor>> monitors;
    std::optional<Monitor> primary;
    Lines moves;
  };
  // The monitor's own origin is added to the offset: 1920 + 680 = 2600. On the left one at scale 1
  // it is (1920 - 760) / 2 = 580 and 20 % of 1080 = 216. In the first two cases the primary
  // monitor is the other one, so falling back to it would fail.
  const Case cases[] = {
      // 760 points are 1,520 pixels at scale 2: (2880 - 1520) / 2 = 680; 20 % of 1800.
      {ScreenPoint{2000, 100}, std::vector{left, right}, left, {"move_window quick 2600 360"}},
      {ScreenPoint{1919, 1079}, std::vector{left, right}, right, {"move_window quick 580 216"}},
      // The right edge is outside: the primary monitor.
      {ScreenPoint{4800, 0}, std::vector{left, right}, right, {"move_window quick 2600 360"}},
      {std::nullopt, std::vector{left, right}, right, {"move_window quick 2600 360"}},
      {ScreenPoint{2000, 100}, std::nullopt, left, {"move_window quick 580 216"}},
      {std::nullopt, std::nullopt, std::nullopt, {}},  // left where it is
  };
  for (const Case& c : cases) {
    BarHarness h;
    h.shell.pointer = c.pointer;
    h.shell.monitor_list = c.monitors;
    h.shell.primary = c.primary;
    show_quick_window(h.app);
    EXPECT_EQ(h.shell.calls_starting("move_window"), c.moves);
    EXPECT_TRUE(h.shell.window_visible(kQuickWindow));
  }
}

TEST(QuickBarTest, HidingTheBarHidesTheApplicationOnlyWithoutTheMainWindow) {
  for (bool main_visible : {false, true}) {
    BarHarness h;
    if (main_visible) h.shell.show_window(kMainWindow);
    show_quick_window(h.app);
    // Runs the activation queued by showing the bar, which would otherwise turn up in the list
    // checked after hiding.
    h.shell.run_pending();
    h.shell.clear_calls();
    hide_quick_window(h.app);
    h.shell.run_pending();
    Lines expected{"hide_window quick", "emit_to quick quick-hidden null"};
    if (!main_visible) expected.push_back("hide_app");
    EXPECT_EQ(h.shell.calls(), expected) << main_visible;
    h.shell.clear_calls();
    hide_quick_window(h.app);
    EXPECT_TRUE(h.shell.calls().empty()) << "a hidden bar is left alone";
  }
}

TEST(QuickBarTest, TheApplicationsAreListedAtCreationAndThenAtMostOnceIn600Seconds) {
  BarHarness h;
  EXPECT_EQ(h.apps.entries_calls, 1) << "at creation";
  show_quick_window(h.app);
  h.settle();
  hide_quick_window(h.app);
  h.clock.advance(std::chrono::seconds(599));
  show_quick_window(h.app);
  h.settle();
  EXPECT_EQ(h.apps.entries_calls, 1);
  hide_quick_window(h.app);
  // 599 + 1 makes the list exactly 600 seconds old, and that is enough to list again. Showing the
  // bar at 599 did not restart the count.
  h.clock.advance(std::chrono::seconds(1));
  h.apps.listed = {CatalogEntry{CatalogEntry::Kind::app, "Files", {}, "/f.desktop"}};
  show_quick_window(h.app);
  h.settle();
  EXPECT_EQ(h.apps.entries_calls, 2);
  EXPECT_EQ(h.quick().apps.lock()->items.size(), 1u);
  // No time has passed since the last listing, so only the `true` can cause this one.
  refresh_apps_index(h.app, true);
  h.settle();
  EXPECT_EQ(h.apps.entries_calls, 3) << "forced";
}

}  // namespace
}  // namespace vellumark::app
