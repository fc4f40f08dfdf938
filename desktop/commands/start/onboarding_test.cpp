// The onboarding, notice and hint commands, and closing the main window, through the
// dispatcher on a real store.
#include "desktop/commands/start/onboarding.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/base/log.h"
#include "core/store/upgrade.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using testing::Lines;
using namespace std::chrono_literals;

void break_kv(CommandHarness& h) {
  auto e = h.engine();
  ASSERT_TRUE(e->store().conn().exec("DROP TABLE kv"));
}

TEST(OnboardingTest, CommandsWriteTheirEntries) {
  struct Case {
    std::string name;
    std::string args;
    std::string key;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"close_hint_seen", R"({"forever": true})", "close_hints_shown", "2", "99"},
      {"close_hint_seen", R"({"forever": true})", "close_hints_shown", std::nullopt, "99"},
      {"close_hint_seen", R"({"forever": false})", "close_hints_shown", "abc", "1"},
      {"close_hint_seen", R"({"forever": false})", "close_hints_shown", std::nullopt, "1"},
      {"close_hint_seen", R"({"forever": false})", "close_hints_shown", "+3", "4"},
      {"close_hint_seen", R"({"forever": false})", "close_hints_shown", "4294967295", "4294967296"},
      {"close_hint_seen", R"({"forever": false})", "close_hints_shown", "4294967296", "1"},
      {"dismiss_notice", R"({"id": "no such notice"})", "notice_no such notice", std::nullopt,
       "seen"},
      {"restart_hint_shown", "{}", "browser_restart_hint", "pending", "done"},
      {"ext_banner_later", "{}", "ext_banner_later_ms", std::nullopt, "1772893200000"},
      {"whats_new_dismiss", "{}", "app:whatsnew_from", "2.3.0", ""},
      {"give_consent", "{}", "consent_given_at", std::nullopt, "2026-03-07T14:20:00+00:00"},
      {"finish_onboarding", "{}", "onboarding_done", std::nullopt, "2026-03-07T14:20:00+00:00"},
  };
  for (const auto& c : cases) {
    CommandHarness h;
    if (c.before) h.kv_set(c.key, *c.before);
    auto r = h.call(c.name, c.args);
    EXPECT_TRUE(r.ok) << c.name << " " << r.json;
    EXPECT_EQ(r.json, "null") << c.name;
    EXPECT_EQ(h.kv_get(c.key), c.after) << c.name << " " << c.args;
    if (c.name == "finish_onboarding") {
      // Launch at login is set up on a thread of its own: a fault fails here, in seconds.
      EXPECT_EQ(h.state().threads->join(StopStage::makers, std::chrono::steady_clock::now() + 5s),
                Lines{});
      EXPECT_TRUE(h.login.enabled);
      EXPECT_EQ(h.kv_get("notice_copied_text_notes"), "seen");
      EXPECT_EQ(h.kv_get("notice_quick_search"), "seen");
      EXPECT_EQ(h.call("bootstrap").value["notices"], OrderedJson::array());
    }
  }
}

TEST(OnboardingTest, TimesBefore1970AreNegativeAndFractionsAreKept) {
  CommandHarness h;
  h.clock.set_utc(DateTime(std::chrono::milliseconds(-1500)));
  ASSERT_TRUE(h.call("ext_banner_later").ok);
  EXPECT_EQ(h.kv_get("ext_banner_later_ms"), "-1500");
  h.clock.set_utc(DateTime(std::chrono::milliseconds(1772893200250)));
  ASSERT_TRUE(h.call("give_consent").ok);
  EXPECT_EQ(h.kv_get("consent_given_at"), "2026-03-07T14:20:00.250+00:00");
}

TEST(OnboardingTest, AFailedWriteRejectsWithTheStoresMessageAndTouchesNothingElse) {
  for (std::string name :
       {"give_consent", "finish_onboarding", "ext_banner_later", "restart_hint_shown"}) {
    CommandHarness h;
    break_kv(h);
    auto r = h.call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.text().find("no such table: kv"), std::string::npos) << name << ": " << r.text();
    EXPECT_FALSE(h.state().capturing->load()) << name;
    EXPECT_FALSE(h.login.enabled) << name;
  }
  CommandHarness h;
  break_kv(h);
  EXPECT_FALSE(h.call("dismiss_notice", R"({"id": "a"})").ok);
  EXPECT_FALSE(h.call("close_hint_seen", R"({"forever": false})").ok);
  // The commands that never fail.
  for (std::string name : {"whats_new", "whats_new_dismiss", "startup_notice", "update_notes"})
    EXPECT_TRUE(h.call(name).ok) << name;
}

// When the thread that sets up launch at login cannot start (the application is quitting),
// onboarding is still done: the call succeeds and one warning says what was not set up.
TEST(OnboardingTest, FinishingSucceedsWhenLaunchAtLoginCannotStartAndSaysSo) {
  CommandHarness h;
  ASSERT_EQ(h.state().threads->join(StopStage::makers, std::chrono::steady_clock::now()), Lines{});
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  auto log = vellumark::logger("vellumark_app::commands::permissions");
  log->sinks().push_back(lines);
  auto r = h.call("finish_onboarding");
  log->sinks().pop_back();
  EXPECT_TRUE(r.ok) << r.json;
  EXPECT_EQ(h.kv_get("onboarding_done"), "2026-03-07T14:20:00+00:00");
  EXPECT_EQ(h.kv_get("notice_quick_search"), "seen");
  EXPECT_FALSE(h.login.enabled);
  const auto said = lines->last_raw();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].level, spdlog::level::warn);
  EXPECT_EQ(std::string(said[0].payload.data(), said[0].payload.size()),
            "launch at login was not set up: the application is stopping");
}

TEST(OnboardingTest, ConsentStartsCaptureAndAgainReplacesItsMoment) {
  CommandHarness h;
  ASSERT_TRUE(h.call("give_consent").ok);
  EXPECT_TRUE(h.state().capturing->load());
  h.clock.advance(90s);
  ASSERT_TRUE(h.call("give_consent").ok);
  EXPECT_EQ(h.kv_get("consent_given_at"), "2026-03-07T14:21:30+00:00");
  EXPECT_TRUE(h.state().capturing->load());
}

TEST(OnboardingTest, ShortcutPracticeSetsTheFlag) {
  CommandHarness h;
  ASSERT_TRUE(h.call("set_shortcut_practice", R"({"on": true})").ok);
  EXPECT_TRUE(h.state().shortcut_practice.load());
  ASSERT_TRUE(h.call("set_shortcut_practice", R"({"on": false})").ok);
  EXPECT_FALSE(h.state().shortcut_practice.load());
  EXPECT_FALSE(h.call("set_shortcut_practice", R"({"on": 1})").ok);
}

// Every outcome of closing the main window, from its close button or from a page.
TEST(OnboardingTest, ClosingTheMainWindowHidesItOrShowsTheHint) {
  struct Case {
    std::optional<std::string> onboarded;
    std::optional<std::string> shown;
    bool hint;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false},  // before onboarding: hidden at once
      {std::nullopt, "0", false},
      {"x", std::nullopt, true},
      {"x", "2", true},
      {"x", "abc", true},  // not a number: fewer than three
      {"x", "-1", true},
      {"x", "3", false},
      {"x", "+3", false},
      {"x", "99", false},
      {"x", "3 ", true},
  };
  for (const auto& c : cases) {
    for (std::string window : {"main", "quick"}) {
      CommandHarness h;
      if (c.onboarded) h.kv_set("onboarding_done", *c.onboarded);
      if (c.shown) h.kv_set("close_hints_shown", *c.shown);
      auto r = h.call("close_window", "{}", window);
      ASSERT_TRUE(r.ok) << r.json;
      const Lines expected = c.hint ? Lines{"emit close-hint null"}
                                    : Lines{"hide_window main", "activation_policy accessory"};
      EXPECT_EQ(h.shell.calls(), expected)
          << window << " " << c.onboarded.value_or("-") << " " << c.shown.value_or("-");
    }
  }
}

TEST(OnboardingTest, ThreeHintsThenClosingOnlyHides) {
  CommandHarness h;
  h.kv_set("onboarding_done", "x");
  for (int i = 0; i < 3; ++i) {
    h.shell.clear_calls();
    ASSERT_TRUE(h.call("close_window").ok);
    EXPECT_EQ(h.shell.calls(), Lines{"emit close-hint null"}) << i;
    ASSERT_TRUE(h.call("close_hint_seen", R"({"forever": false})").ok);
  }
  h.shell.clear_calls();
  ASSERT_TRUE(h.call("close_window").ok);
  EXPECT_EQ(h.shell.calls(), (Lines{"hide_window main", "activation_policy accessory"}));
}

TEST(OnboardingTest, WhatIsNewAfterAnUpdateAndOnceDismissed) {
  CommandHarness h;
  const auto all = changelog();
  ASSERT_FALSE(all.empty());
  auto everything = h.call("whats_new_all");
  ASSERT_TRUE(everything.ok);
  ASSERT_EQ(everything.value.size(), all.size());
  EXPECT_EQ(everything.value[0], to_json(all[0]));
  // Key order of an entry.
  std::vector<std::string> keys;
  for (auto it = everything.value[0].begin(); it != everything.value[0].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "date", "title", "new", "improved", "fixed",
                                            "draft"}));

  EXPECT_EQ(h.call("whats_new").json, "[]");  // no entry
  h.kv_set("app:whatsnew_from", "0.0.1");
  const auto since = changelog_between(all, "0.0.1", kCurrentVersion);
  EXPECT_EQ(h.call("whats_new").value.size(), since.size());
  h.kv_set("app:whatsnew_from", std::string(kCurrentVersion));
  EXPECT_EQ(h.call("whats_new").json, "[]");
  h.kv_set("app:whatsnew_from", "0.0.1");
  ASSERT_TRUE(h.call("whats_new_dismiss").ok);
  EXPECT_EQ(h.call("whats_new").json, "[]");
  EXPECT_EQ(h.call("whats_new_all").value.size(), all.size());
}

TEST(OnboardingTest, NoticesAndNotesAreDeliveredAsStored) {
  CommandHarness h;
  EXPECT_EQ(h.call("startup_notice").json, "null");
  h.kv_set("startup_notice", "Your previous memory couldn't be unlocked.");
  EXPECT_EQ(h.call("startup_notice").json, "\"Your previous memory couldn't be unlocked.\"");
  EXPECT_EQ(h.call("startup_notice").json, "null");
  EXPECT_EQ(h.kv_get("startup_notice"), "");

  EXPECT_EQ(h.call("update_notes").json, "null");
  h.state().update_notes.set("Faster search\n\u2022 Fixes");
  EXPECT_EQ(h.call("update_notes").value, "Faster search\n\u2022 Fixes");
}

TEST(OnboardingTest, RestartingToUpdateQuitsAndNeverAnswers) {
  CommandHarness h;
  h.self_update.restart_to = "/opt/vellumark/versions/2.5.0/vellumark";
  auto pending = h.start("restart_to_update");
  EXPECT_FALSE(pending.ready());
  EXPECT_TRUE(h.state().quitting->load());
  EXPECT_EQ(h.shell.calls(), Lines{"restart /opt/vellumark/versions/2.5.0/vellumark"});
}

}  // namespace
}  // namespace vellumark::app
