/*
 * Runs the background update pass against a scripted self-update facility and checks three traces
 * of it: the steps the facility was asked for, the values in the shared state, and the shell calls
 * for tray and event. Single passes cover the installed, announced and failed outcomes. The last
 * test runs the whole loop, with a sleeper callback that changes the script between passes and
 * finally ends it.
 */
#include "desktop/app/update_task.h"

#include <gtest/gtest.h>

#include "desktop/state/app_harness_test.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {
namespace {

// The running version is the baseline for the offers below: 2.5.0 is newer, while 2.4.2 is equal
// and must be refused.
UpdaterSettings settings() {
  UpdaterSettings s;
  s.endpoint = "https://updates.example.test/updates/latest.json";
  s.pubkey = "key";
  s.current_version = "2.4.2";
  return s;
}

TEST(UpdateTaskTest, AnInstalledUpdateIsAnnouncedOnceAndNoFurtherCheckIsMade) {
  testing::TestApp t;
  // The tray has to exist for its menu to be read back below; clear_calls then drops the creation
  // from the compared list.
  ASSERT_TRUE(create_tray(t.app));
  t.self_update.offer = UpdateOffer{"2.5.0", "Faster search.", "https://x/p.tar", "sig"};
  t.shell.clear_calls();
  EXPECT_TRUE(update_pass(t.app, settings()));
  EXPECT_EQ(t.state().update_ready.get(), "2.5.0");
  EXPECT_EQ(t.state().update_notes.get(), "Faster search.");
  // The state is set before both calls, so the rebuilt menu and a page reacting to the event
  // already find the new version.
  EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"set_tray_menu vellumark-tray",
                                                       "emit update-ready \"2.5.0\""}));
  EXPECT_EQ(t.shell.tray_menu()->at(2).label, "Restart to update to 2.5.0");
  EXPECT_EQ(t.self_update.steps,
            (std::vector<std::string>{"build", "check", "download 2.5.0", "install 2.5.0"}));
  // The pass returns on the waiting version before it even builds an updater, so the step list
  // stays at four.
  EXPECT_FALSE(update_pass(t.app, settings()));
  EXPECT_EQ(t.self_update.steps.size(), 4u) << "a waiting update stops the checks";
}

TEST(UpdateTaskTest, AnInstallerOwnedInstallationIsToldOfTheReleaseAndDownloadsNothing) {
  testing::TestApp t;
  ASSERT_TRUE(create_tray(t.app));
  t.self_update.owned = true;
  t.self_update.offer = UpdateOffer{"2.5.0", "Faster search.", "https://x/p.tar", "sig"};
  t.shell.clear_calls();
  EXPECT_TRUE(update_pass(t.app, settings()));
  EXPECT_EQ(t.state().update_available.get(), "2.5.0");
  EXPECT_EQ(t.state().update_ready.get(), std::nullopt) << "nothing waits for a restart";
  EXPECT_EQ(t.state().update_notes.get(), "Faster search.");
  EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"set_tray_menu vellumark-tray",
                                                       "emit update-available \"2.5.0\""}));
  EXPECT_EQ(t.self_update.steps, (std::vector<std::string>{"build", "check"}));
  EXPECT_FALSE(update_pass(t.app, settings()));
  EXPECT_EQ(t.self_update.steps.size(), 2u) << "an announced release stops the checks";

  testing::TestApp older;
  older.self_update.owned = true;
  // Equal versions fail the strict comparison, which comes before the installer-owned branch, so
  // nothing is announced either.
  older.self_update.offer = UpdateOffer{"2.4.2", std::nullopt, "u", "s"};
  EXPECT_FALSE(update_pass(older.app, settings()));
  EXPECT_EQ(older.state().update_available.get(), std::nullopt) << "not newer";
}

TEST(UpdateTaskTest, EveryFailureIsSilentAndChangesNothing) {
  struct Case {
    const char* name;
    void (*script)(FakeSelfUpdate&);
  };
  // The cases leave the pass at its different early returns. The download and install failures
  // need a newer offer as well, or the pass would end before reaching them.
  const Case cases[] = {
      {"no update", [](FakeSelfUpdate&) {}},
      {"no endpoint", [](FakeSelfUpdate& f) { f.fail_build = "no endpoint"; }},
      {"offline", [](FakeSelfUpdate& f) { f.fail_check = "could not resolve host"; }},
      {"bad signature",
       [](FakeSelfUpdate& f) {
         f.offer = UpdateOffer{"2.5.0", std::nullopt, "u", "s"};
         f.fail_download = "signature does not verify";
       }},
      {"install refused",
       [](FakeSelfUpdate& f) {
         f.offer = UpdateOffer{"2.5.0", std::nullopt, "u", "s"};
         f.fail_install = "read-only folder";
       }},
      {"not newer",
       [](FakeSelfUpdate& f) {
         f.offer = UpdateOffer{"2.4.2", std::nullopt, "u", "s"};
       }},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    c.script(t.self_update);
    EXPECT_FALSE(update_pass(t.app, settings())) << c.name;
    EXPECT_EQ(t.state().update_ready.get(), std::nullopt) << c.name;
    // State, tray and event are touched only after a successful install, so an earlier exit leaves
    // no call behind.
    EXPECT_TRUE(t.shell.calls().empty()) << c.name;
  }
}

TEST(UpdateTaskTest, ChecksAreSixHoursApartAndNotesMayBeAbsent) {
  testing::TestApp t;
  t.self_update.fail_check = "offline";
  int sleeps = 0;
  // Passes 1 and 2 fail offline, and the second sleep puts an offer in place. Pass 3 installs it,
  // pass 4 returns early because an update waits, and the fourth sleep sets quitting. That makes
  // four sleeps but three checks.
  t.sleeper.on_sleep([&](std::chrono::milliseconds) {
    if (++sleeps == 2) {
      std::lock_guard lock(t.self_update.mutex);
      t.self_update.fail_check.reset();
      t.self_update.offer = UpdateOffer{"2.5.0", std::nullopt, "u", "s"};
    }
    // The loop reads quitting only between passes, and update_task would not return without it.
    if (sleeps == 4) t.state().quitting->store(true);
  });
  update_task(t.app, settings());
  for (auto d : t.sleeper.sleeps()) EXPECT_EQ(d, std::chrono::hours(6));
  EXPECT_EQ(t.state().update_ready.get(), "2.5.0");
  EXPECT_EQ(t.state().update_notes.get(), std::nullopt);
  EXPECT_EQ(std::count(t.self_update.steps.begin(), t.self_update.steps.end(), "check"), 3);
}

}  // namespace
}  // namespace vellumark::app
