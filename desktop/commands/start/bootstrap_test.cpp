// `bootstrap` through the dispatcher on a real store, from key-value fixtures.
#include "desktop/commands/start/bootstrap.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/testing/hash_embedder.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using namespace std::chrono_literals;

TEST(BootstrapTest, AFreshMemoryAnswersEveryMemberInOrder) {
  CommandHarness h;
  auto r = h.call("bootstrap");
  ASSERT_TRUE(r.ok) << r.json;
  const std::string browser_tail =
      R"(","installed":false,"store_url":"","connected":false,"worked_before":false,"ever_seen":false,)"
      R"("extension_folder":null})";
  std::string browsers;
  for (auto [id, name] : {std::pair{"chrome", "Chrome"},
                          {"chromium", "Chromium"},
                          {"safari", "Safari"},
                          {"edge", "Edge"},
                          {"firefox", "Firefox"},
                          {"brave", "Brave"},
                          {"comet", "Comet"}})
    browsers += std::string(browsers.empty() ? "" : ",") + R"({"id":")" + id + R"(","name":")" +
                name + browser_tail;
  EXPECT_EQ(r.json, R"({"update_ready":null,"update_available":null,"version":"2.4.2","platform":"Linux","consent":false,)"
                    R"("onboarded":false,"capturing":false,"paused_until":null,"data_dir":)" +
                        dump_compact(Json(h.state().data_dir.string())) +
                        R"(,"folders":{"desktop":null,"documents":null,"downloads":null,)"
                        R"("screenshots":null},"accessibility":false,"browsers":[)" +
                        browsers +
                        R"(],"semantic_available":false,"support_email":"","shortcut":"Alt+Space",)"
                        R"("shortcut_keys":["Alt","Space"],"session_limits":{},"autostart":false,)"
                        R"("notices":[],)"
                        R"("notes_app":"","launched_secs":0,"ext_later_ms":0,)"
                        R"("restart_browser_hint":false})");
}

// Each case prepares the memory and the state, then names the members it expects.
struct Case {
  const char* what;
  std::function<void(CommandHarness&)> prepare;
  std::vector<std::pair<std::string, OrderedJson>> expect;  // member path -> value
};

OrderedJson member(const OrderedJson& reply, const std::string& path) {
  return reply.at(OrderedJson::json_pointer(path));
}

TEST(BootstrapTest, ReadsItsEntriesAndState) {
  const auto seconds_ago = [](CommandHarness& h, std::chrono::seconds s) {
    return format_rfc3339(h.clock.now_utc() - s);
  };
  const std::vector<Case> cases = {
      {"notices wait for onboarding",
       [](CommandHarness& h) { h.kv_set("notice_x", "seen"); },
       {{"/notices", OrderedJson::array()}, {"/onboarded", false}}},
      {"both notices after onboarding",
       [](CommandHarness& h) {
         h.kv_set("onboarding_done", "2026-03-07T10:00:00+00:00");
         h.kv_set("consent_given_at", "");
       },
       {{"/notices", OrderedJson::array({"copied_text_notes", "quick_search"})},
        {"/onboarded", true},
        {"/consent", true}}},
      {"a seen notice, whatever its value",
       [](CommandHarness& h) {
         h.kv_set("onboarding_done", "x");
         h.kv_set("notice_copied_text_notes", "");
       },
       {{"/notices", OrderedJson::array({"quick_search"})}}},
      {"memory off stops capturing whatever the flag",
       [](CommandHarness& h) {
         auto s = h.settings();
         s.memory_on = false;
         h.save(s);
         h.state().capturing->store(true);
       },
       {{"/capturing", false}, {"/paused_until", nullptr}}},
      {"a pause that ended leaves capture to the flag",
       [](CommandHarness& h) {
         auto s = h.settings();
         s.paused_until = h.clock.now_utc() - 1min;
         h.save(s);
         h.state().capturing->store(true);
       },
       {{"/capturing", true}, {"/paused_until", nullptr}}},
      {"a pause that lasts",
       [](CommandHarness& h) {
         auto s = h.settings();
         s.paused_until = h.clock.now_utc() + 1h;
         h.save(s);
         h.state().capturing->store(true);
       },
       {{"/capturing", false}, {"/paused_until", "2026-03-07T15:20:00Z"}}},
      {"an extension heard 10 s ago, whatever its entry says",
       [seconds_ago](CommandHarness& h) {
         h.state().browser_seen->note_seen("edge", h.clock.now_steady() - 10s);
         h.kv_set("browser_seen_edge", seconds_ago(h, 40 * 24h));
       },
       {{"/browsers/3/connected", true},
        {"/browsers/3/worked_before", true},
        {"/browsers/3/ever_seen", true}}},
      {"heard 31 days ago by its entry only",
       [seconds_ago](CommandHarness& h) {
         h.kv_set("browser_seen_firefox", seconds_ago(h, 31 * 24h));
       },
       {{"/browsers/4/connected", false},
        {"/browsers/4/worked_before", false},
        {"/browsers/4/ever_seen", true}}},
      {"heard 29 days ago, and an entry in the future",
       [seconds_ago](CommandHarness& h) {
         h.kv_set("browser_seen_chrome", seconds_ago(h, 29 * 24h));
         h.kv_set("browser_seen_brave", seconds_ago(h, -3600s));
       },
       {{"/browsers/0/worked_before", true}, {"/browsers/5/worked_before", true}}},
      {"an entry that is no date-time",
       [](CommandHarness& h) { h.kv_set("browser_seen_comet", "last tuesday"); },
       {{"/browsers/6/worked_before", false}, {"/browsers/6/ever_seen", true}}},
      {"a browser is installed by any of its entries; Safari never",
       [](CommandHarness& h) {
         h.opener.installed = {"firefox-esr", "com.brave.Browser", "safari", "chromium"};
       },
       {{"/browsers/0/installed", false},
        {"/browsers/1/installed", true},
        {"/browsers/2/installed", false},
        {"/browsers/4/installed", true},
        {"/browsers/5/installed", true},
        {"/browsers/2/store_url", ""}}},
      {"the restart hint before the 20th second",
       [](CommandHarness& h) {
         h.kv_set("browser_restart_hint", "pending");
         h.clock.advance(19s);
       },
       {{"/restart_browser_hint", false}, {"/launched_secs", 19}}},
      {"the restart hint from the 20th second",
       [](CommandHarness& h) {
         h.kv_set("browser_restart_hint", "pending");
         h.clock.advance(20s);
       },
       {{"/restart_browser_hint", true}, {"/launched_secs", 20}}},
      {"no restart hint while a browser is connected",
       [](CommandHarness& h) {
         h.kv_set("browser_restart_hint", "pending");
         h.clock.advance(60s);
         h.state().browser_seen->note_seen("chrome", h.clock.now_steady());
       },
       {{"/restart_browser_hint", false}}},
      {"no restart hint once done",
       [](CommandHarness& h) {
         h.kv_set("browser_restart_hint", "done");
         h.clock.advance(60s);
       },
       {{"/restart_browser_hint", false}}},
      {"what the desktop session cannot give",
       [](CommandHarness& h) {
         h.platform.session_limits["front_window"] = "Window switches are not recorded.";
       },
       {{"/session_limits/front_window", "Window switches are not recorded."}}},
      {"the banner put off",
       [](CommandHarness& h) { h.kv_set("ext_banner_later_ms", "-5"); },
       {{"/ext_later_ms", -5}}},
      {"a folder whose name is not UTF-8, and the others",
       [](CommandHarness& h) {
         h.folders.folders.desktop = "/home/u/Bureau\xff";
         h.folders.folders.downloads = "/home/u/Downloads";
       },
       {{"/folders/desktop", "/home/u/Bureau\xef\xbf\xbd"},
        {"/folders/documents", nullptr},
        {"/folders/downloads", "/home/u/Downloads"}}},
      {"a data folder whose name is not UTF-8",
       [](CommandHarness& h) { h.state().data_dir = "/data/\xfe/Vellumark"; },
       {{"/data_dir", "/data/\xef\xbf\xbd/Vellumark"}}},
      {"the platform's answers",
       [](CommandHarness& h) {
         h.front.window = FrontWindow{"org.gnome.Terminal", "Terminal", "~"};
         h.login.enabled = true;
         h.state().update_ready.set("2.5.0");
       },
       {{"/accessibility", true}, {"/autostart", true}, {"/update_ready", "2.5.0"}}},
      {"a release that the package manager brings",
       [](CommandHarness& h) { h.state().update_available.set("2.6.0"); },
       {{"/update_ready", nullptr}, {"/update_available", "2.6.0"}}},
      {"the extension's builds: Chromium's for the Chromium family, none for Safari and Comet",
       [](CommandHarness& h) {
         h.browser_hosts.chromium = "/opt/vm/extension/chromium";
         h.browser_hosts.firefox = "/opt/vm/extension/firefox";
       },
       {{"/browsers/0/extension_folder", "/opt/vm/extension/chromium"},
        {"/browsers/1/extension_folder", "/opt/vm/extension/chromium"},
        {"/browsers/2/extension_folder", nullptr},
        {"/browsers/3/extension_folder", "/opt/vm/extension/chromium"},
        {"/browsers/4/extension_folder", "/opt/vm/extension/firefox"},
        {"/browsers/5/extension_folder", "/opt/vm/extension/chromium"},
        {"/browsers/6/extension_folder", nullptr}}},
  };
  for (const auto& c : cases) {
    CommandHarness h;
    c.prepare(h);
    auto r = h.call("bootstrap");
    ASSERT_TRUE(r.ok) << c.what << ": " << r.json;
    for (const auto& [path, value] : c.expect)
      EXPECT_EQ(member(r.value, path), value) << c.what << " " << path;
  }
}

// A state whose launch nobody recorded (a tool's) takes the first bootstrap as its launch:
// the time since launch then grows, and the restart hint comes in its time.
TEST(BootstrapTest, ALaunchNotRecordedIsRecordedByTheFirstBootstrap) {
  CommandHarness h;
  h.state().launched = SteadyInstant{};
  h.kv_set("browser_restart_hint", "pending");
  h.clock.advance(60s);
  auto first = h.call("bootstrap");
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.value["launched_secs"], 0);
  EXPECT_EQ(first.value["restart_browser_hint"], false);
  EXPECT_EQ(h.state().launched.load(), h.clock.now_steady());
  h.clock.advance(20s);
  auto later = h.call("bootstrap");
  EXPECT_EQ(later.value["launched_secs"], 20);
  EXPECT_EQ(later.value["restart_browser_hint"], true);
}

// The onboarding page asks every two seconds while it waits for a browser: a browser
// installed or first started meanwhile gets its manifest without a restart.
TEST(BootstrapTest, EveryBootstrapLooksForBrowsersThatAppearedSince) {
  CommandHarness h;
  ASSERT_TRUE(h.call("bootstrap").ok);
  ASSERT_TRUE(h.call("bootstrap").ok);
  EXPECT_EQ(h.browser_hosts.registered.load(), 2);
}

TEST(BootstrapTest, ExtensionBannerTimesReadAsSignedDecimals) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"-5", -5},
      {"+7", 7},
      {"12x", 0},
      {" 3", 0},
      {"1772893200000", 1772893200000},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_signed_decimal(text), value) << text;
}

TEST(BootstrapTest, SemanticSearchIsAvailableWithAModel) {
  CommandHarness h(std::nullopt, std::make_unique<vellumark::testing::HashEmbedder>());
  EXPECT_EQ(h.call("bootstrap").value["semantic_available"], true);
}

TEST(BootstrapTest, AFailingStoreCountsAsAbsentEntries) {
  CommandHarness h;
  h.kv_set("onboarding_done", "x");
  {
    auto e = h.engine();
    ASSERT_TRUE(e->store().conn().exec("DROP TABLE kv"));
  }
  auto r = h.call("bootstrap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["onboarded"], false);
}

}  // namespace
}  // namespace vellumark::app
