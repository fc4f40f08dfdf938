#include "desktop/state/browser_seen.h"

#include <gtest/gtest.h>

#include "desktop/state/indexing.h"

namespace vellumark::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(BrowserSeenTest, SeenWithinCountsWholeSecondsSinceTheLastWord) {
  BrowserSeen seen;
  SteadyInstant t0{seconds(1000)};
  EXPECT_FALSE(seen.seen_within("chrome", 120, t0)) << "never seen";
  seen.note_seen("chrome", t0);
  EXPECT_TRUE(seen.seen_within("chrome", 120, t0 + seconds(120) + milliseconds(999)));
  EXPECT_FALSE(seen.seen_within("chrome", 120, t0 + seconds(121)));
  seen.note_seen("chrome", t0 + seconds(200));
  EXPECT_TRUE(seen.seen_within("chrome", 0, t0 + seconds(200)));
  EXPECT_FALSE(seen.seen_within("firefox", 1000, t0 + seconds(200)));
}

// Two profiles of Chromium, each with the extension on a connection of its own: the window
// in front is a known one while either says so, and a private one once neither does.
TEST(BrowserSeenTest, AWindowIsTheExtensionsOwnWhileAnyConnectedExtensionOfItsBrowserSaysSo) {
  BrowserSeen seen;
  EXPECT_EQ(seen.own_window_in_front("chromium"), std::nullopt) << "no report: nothing known";
  seen.note_focus(1, "chromium", true);
  seen.note_focus(2, "chromium", false);
  seen.note_focus(3, "firefox", false);
  EXPECT_EQ(seen.own_window_in_front("chromium"), true);
  EXPECT_EQ(seen.own_window_in_front("firefox"), false);
  EXPECT_EQ(seen.own_window_in_front("chrome"), std::nullopt);
  seen.note_focus(1, "chromium", false);
  EXPECT_EQ(seen.own_window_in_front("chromium"), false);
  seen.forget_focus(1);
  seen.forget_focus(2);
  EXPECT_EQ(seen.own_window_in_front("chromium"), std::nullopt) << "the connections closed";
}

TEST(BrowserSeenTest, SafariWarningNeedsNinetyMissesAndTwoSilentMinutes) {
  struct Case {
    std::uint64_t misses;
    std::optional<int> seen_seconds_ago;
    bool expected;
  };
  const Case cases[] = {
      {89, std::nullopt, false}, {90, std::nullopt, true}, {90, 120, false},
      {500, 121, true},          {500, 5, false},
  };
  SteadyInstant now{seconds(10'000)};
  for (const auto& c : cases) {
    BrowserSeen seen;
    seen.safari_misses.set(c.misses);
    if (c.seen_seconds_ago) seen.note_seen("safari", now - seconds(*c.seen_seconds_ago));
    EXPECT_EQ(safari_needs_fix(seen, now), c.expected)
        << c.misses << " misses, seen " << c.seen_seconds_ago.value_or(-1) << " s ago";
  }
}

TEST(IndexingStatusTest, JsonKeepsTheFieldOrderAndANullError) {
  IndexingStatus s;
  EXPECT_EQ(to_json(s).dump(),
            R"({"running":false,"label":"","done":0,"total":0,"added":0,"error":null})");
  s.running = true;
  s.label = "Reading your files\u2026";
  s.done = 3;
  s.total = 10;
  s.added = 2;
  s.error = "disk gone";
  EXPECT_EQ(to_json(s).dump(),
            "{\"running\":true,\"label\":\"Reading your files\u2026\","
            "\"done\":3,\"total\":10,\"added\":2,\"error\":\"disk gone\"}");
}

}  // namespace
}  // namespace vellumark::app
