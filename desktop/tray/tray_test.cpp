/*
 * Drives the tray through a test application with a fake shell and a clock under the test's
 * control. One group sets up state, builds the menu and compares its ids, labels and enabled
 * items. A second creates the tray, chooses items as a user would, and checks the saved settings
 * and the calls the shell recorded, in their order. The last tests need no application: they give
 * pause_until and local_clock_time a fake clock with a chosen offset or zone, since the results
 * depend on nothing else.
 */
#include "desktop/tray/tray.h"

#include <gtest/gtest.h>

#include "desktop/state/app_harness_test.h"

namespace vellumark::app {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

DateTime utc(int y, unsigned m, unsigned d, int h, int min) {
  return DateTime(std::chrono::sys_days(std::chrono::year(y) / m / d)) + hours(h) + minutes(min);
}

// Separators become "-", so one comparison covers the order of the items and the lines between
// them.
std::vector<std::string> ids(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& i : menu) out.push_back(i.kind == MenuItem::Kind::separator ? "-" : i.id);
  return out;
}

// Throws when the id is absent, so the test fails with the id in the message. The reference points
// into `menu`, which has to outlive its use.
const MenuItem& find(const Menu& menu, const std::string& id) {
  for (const auto& i : menu)
    if (i.id == id) return i;
  throw std::runtime_error("no item " + id);
}

class TrayTest : public ::testing::Test {
 protected:
  testing::TestApp t;
};

TEST_F(TrayTest, MenuFollowsConsentMemoryAndPause) {
  struct Case {
    const char* name;
    bool consent;
    bool memory_on;
    std::optional<DateTime> paused_until;
    std::string status;
    bool paused;
  };
  const DateTime now = t.clock.now_utc();  // 14:20 UTC, shown at UTC
  // The last column is about the buttons, not the label. With memory off there is no end time, yet
  // Resume is enabled and the pause items are not. An end one minute in the past counts as no
  // pause.
  const Case cases[] = {
      {"before consent", false, true, std::nullopt, "Memory: set up needed", false},
      {"on", true, true, std::nullopt, "Memory: ON", false},
      {"off", true, false, std::nullopt, "Memory: OFF", true},
      {"paused", true, true, now + hours(1), "Memory: paused until 3:20 PM", true},
      {"pause over", true, true, now - minutes(1), "Memory: ON", false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh application, so consent saved by one does not reach the next. The end
    // times come from the fixture's clock and hold because both clocks start at the same time.
    testing::TestApp app;
    if (c.consent) app.kv_set("consent_given_at", "2026-03-01T10:00:00Z");
    PrivacySettings s = app.settings();
    s.memory_on = c.memory_on;
    s.paused_until = c.paused_until;
    app.save(s);
    Menu menu = build_tray_menu(app.app);
    EXPECT_EQ(menu[0].label, c.status) << c.name;
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(find(menu, "pause_hour").enabled, !c.paused) << c.name;
    EXPECT_EQ(find(menu, "pause_tomorrow").enabled, !c.paused) << c.name;
    EXPECT_EQ(find(menu, "resume").enabled, c.paused) << c.name;
  }
}

TEST_F(TrayTest, MenuOrderLabelsAndTheShortcutMirror) {
  Menu menu = build_tray_menu(t.app);
  // With no update and no Safari warning, the status line is followed directly by the fixed items.
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"status", "-", "quick", "search", "today", "-",
                                                 "pause_hour", "pause_tomorrow", "resume", "-",
                                                 "privacy", "delete", "-", "quit"}));
  EXPECT_EQ(find(menu, "quick").accelerator, "Alt+Space");
  EXPECT_EQ(find(menu, "search").accelerator, "");
  EXPECT_EQ(find(menu, "privacy").label, "Privacy Controls\u2026");
  EXPECT_EQ(find(menu, "delete").label, "Delete Memory\u2026");
  EXPECT_EQ(find(menu, "quit").accelerator, "CmdOrCtrl+Q");

  // Changing what the shortcut opens moves the accelerator from one item to the other, so the two
  // are not shown with it together.
  t.kv_set("shortcut_opens", "window");
  menu = build_tray_menu(t.app);
  EXPECT_EQ(find(menu, "quick").accelerator, "");
  EXPECT_EQ(find(menu, "search").accelerator, "Alt+Space");
}

TEST_F(TrayTest, AReleaseForThePackageManagerIsALineUnderTheStatus) {
  t.state().update_available.set("2.5.0");
  Menu menu = build_tray_menu(t.app);
  EXPECT_EQ(ids(menu)[2], "update_package");
  EXPECT_EQ(find(menu, "update_package").label,
            "Vellumark 2.5.0 is out: update it with your package manager");
  // The row is information: the package manager does the update, so there is nothing to click.
  EXPECT_FALSE(find(menu, "update_package").enabled);
  EXPECT_EQ(ids(menu)[3], "-");
  EXPECT_EQ(ids(menu)[4], "quick");
}

TEST_F(TrayTest, WaitingUpdateAndSafariWarningStandUnderTheStatusLine) {
  t.state().update_ready.set("2.5.0");
  Menu menu = build_tray_menu(t.app);
  EXPECT_EQ(ids(menu)[2], "restart_update");
  EXPECT_EQ(find(menu, "restart_update").label, "Restart to update to 2.5.0");
  EXPECT_EQ(ids(menu)[3], "-");
  EXPECT_EQ(ids(menu)[4], "quick");

  t.state().browser_seen->safari_misses.set(90);
  menu = build_tray_menu(t.app);
  const auto order = ids(menu);
  // With both notices present Safari's comes first, and each is closed by its own separator.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
            (std::vector<std::string>{"status", "-", "safari_fix", "-", "restart_update", "-"}));
  EXPECT_EQ(find(menu, "safari_fix").label,
            "Safari isn't being remembered \u2014 turn it back on\u2026");

  t.state().browser_seen->note_seen("safari", t.clock.now_steady());
  menu = build_tray_menu(t.app);
  EXPECT_EQ(ids(menu)[2], "restart_update") << "the extension spoke: the warning goes";
}

TEST_F(TrayTest, PauseForAnHourThenResumeSavesAndAnnounces) {
  // A value that is no date is enough here: the label further down shows the pause and not "set up
  // needed".
  t.kv_set("consent_given_at", "x");
  ASSERT_TRUE(create_tray(t.app));
  // Drops the calls made by create_tray, so the list below holds what the click caused.
  t.shell.clear_calls();
  t.shell.choose_tray_item("pause_hour");
  EXPECT_EQ(t.settings().paused_until, t.clock.now_utc() + hours(1));
  // The order matters: the menu already shows the new state when the event tells the pages to look
  // again.
  EXPECT_EQ(t.shell.calls(),
            (std::vector<std::string>{"set_tray_menu vellumark-tray", "emit status-changed null"}));
  EXPECT_EQ(t.shell.tray_menu()->at(0).label, "Memory: paused until 3:20 PM");

  // Memory is switched off behind the tray's back, while the pause is still set, so resuming has
  // two things to undo.
  PrivacySettings off = t.settings();
  off.memory_on = false;
  t.save(off);
  t.shell.choose_tray_item("resume");
  EXPECT_TRUE(t.settings().memory_on) << "resuming also switches memory on";
  EXPECT_EQ(t.settings().paused_until, std::nullopt);
  EXPECT_EQ(t.shell.tray_menu()->at(0).label, "Memory: ON");
}

TEST_F(TrayTest, AFailedSaveLeavesPauseAndMenuAsTheyWere) {
  ASSERT_TRUE(create_tray(t.app));
  {
    // The guard is gone before refresh_status runs, which locks the engine itself. Without the
    // table the save fails.
    auto e = t.state().engine->lock();
    ASSERT_TRUE(e->store().conn().exec("DROP TABLE kv"));
  }
  t.shell.clear_calls();
  auto r = refresh_status(t.app, t.clock.now_utc() + hours(1));
  EXPECT_FALSE(r);
  EXPECT_EQ(t.settings().paused_until, std::nullopt);
  // An empty list shows that neither a new menu nor an event was sent after the failure.
  EXPECT_TRUE(t.shell.calls().empty());
}

TEST_F(TrayTest, MenuItemsOpenTheirRoutesAndQuitEndsTheLoop) {
  ASSERT_TRUE(create_tray(t.app));
  struct Case {
    std::string id;
    std::string route;
  };
  for (const Case& c :
       {Case{"search", "\"search\""}, Case{"today", "\"timeline\""},
        Case{"privacy", "\"settings/privacy\""}, Case{"delete", "\"settings/storage\""}}) {
    t.shell.clear_calls();
    t.shell.choose_tray_item(c.id);
    // The route arrives as a JSON string, which is why the expected values carry their own quotes.
    EXPECT_EQ(t.shell.calls_starting("emit"),
              std::vector<std::string>{"emit_to main navigate " + c.route})
        << c.id;
  }
  // An unknown id has to leave the quitting flag alone. The check comes before "quit" is chosen,
  // which sets it.
  t.shell.choose_tray_item("no such item");
  EXPECT_FALSE(t.state().quitting->load());
  t.shell.choose_tray_item("quit");
  EXPECT_TRUE(t.state().quitting->load());
  EXPECT_EQ(t.shell.exit_code(), 0);
}

TEST(PauseUntilTest, SixInTheMorningOfTheNextLocalDay) {
  struct Case {
    const char* name;
    DateTime now;
    std::chrono::seconds offset;
    DateTime expected;
  };
  // In the last row 20:00 UTC is 05:00 on the 4th at UTC+9. Although 06:00 is an hour away,
  // tomorrow is the 5th, and 06:00 on that day is 21:00 UTC on the 4th.
  const Case cases[] = {
      // Monday 23:50 local (UTC-5) ends Tuesday 06:00 local.
      {"late evening", utc(2026, 3, 3, 4, 50), -hours(5), utc(2026, 3, 3, 11, 0)},
      // Tuesday 00:10 local ends Wednesday 06:00: almost thirty hours.
      {"just after midnight", utc(2026, 3, 3, 5, 10), -hours(5), utc(2026, 3, 4, 11, 0)},
      {"east of UTC", utc(2026, 3, 3, 20, 0), hours(9), utc(2026, 3, 4, 21, 0)},
  };
  for (const auto& c : cases) {
    FakeClock clock(c.now, c.offset);
    EXPECT_EQ(pause_until(clock), c.expected) << c.name;
  }
}

TEST(PauseUntilTest, DaylightSavingChangesAtSixInTheMorning) {
  // A zone at UTC-5 that moves to UTC-4 at 06:00 local on 2026-03-08 (06:00 is skipped), and
  // back at 07:00 local on 2026-11-01 (06:00 to 06:59 happen twice).
  const DateTime spring = utc(2026, 3, 8, 11, 0);
  const DateTime autumn = utc(2026, 11, 1, 11, 0);
  // The changes are compared as UTC instants: 11:00 UTC is 06:00 at UTC-5 in spring and 07:00 at
  // UTC-4 in autumn.
  auto zone = [=](DateTime t) { return t >= spring && t < autumn ? -hours(4) : -hours(5); };
  FakeClock clock(utc(2026, 3, 7, 20, 0));
  clock.set_zone(zone);
  // Neither candidate agrees with the zone. 11:00 UTC assumes -5 where -4 already holds, and 10:00
  // UTC assumes -4 where -5 still holds. The fallback takes the offset before the change, which
  // gives 11:00 UTC.
  EXPECT_EQ(pause_until(clock), spring) << "the skipped hour: the pause ends as it ends";
  EXPECT_EQ(zone(pause_until(clock)), -hours(4));

  clock.set_utc(utc(2026, 10, 31, 20, 0));
  EXPECT_EQ(pause_until(clock), utc(2026, 11, 1, 10, 0)) << "the first of the two 06:00s";

  clock.set_utc(utc(2026, 11, 1, 20, 0));
  // The earlier sample, thirty hours back, still sees -4. Its candidate of 10:00 UTC is rejected
  // because the zone is at -5 by then, which leaves 11:00 UTC.
  EXPECT_EQ(pause_until(clock), utc(2026, 11, 2, 11, 0)) << "the day after: standard time";
}

TEST(StatusLabelTest, TheEndTimeIsTheLocalTimeOfDayOnATwelveHourClock) {
  struct Case {
    DateTime until;
    std::chrono::seconds offset;
    const char* expected;
  };
  // The last row crosses midnight: 23:59 UTC is 00:59 at UTC+1, shown as 12:59 AM.
  const Case cases[] = {
      {utc(2026, 3, 4, 11, 0), -hours(5), "6:00 AM"},
      {utc(2026, 3, 4, 12, 5), hours(0), "12:05 PM"},
      {utc(2026, 3, 4, 0, 30), hours(0), "12:30 AM"},
      {utc(2026, 3, 4, 23, 59), hours(1), "12:59 AM"},
  };
  for (const auto& c : cases) {
    // The clock's own time plays no part, since the offset is all that the function asks of it.
    FakeClock clock(utc(2026, 3, 1, 0, 0), c.offset);
    EXPECT_EQ(local_clock_time(c.until, clock), c.expected);
  }
}

}  // namespace
}  // namespace vellumark::app
