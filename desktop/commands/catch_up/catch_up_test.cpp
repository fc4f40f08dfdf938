#include "desktop/commands/catch_up/catch_up.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/store/event_listings.h"
#include "core/testing/temp_dir.h"
#include "desktop/collectors/history_fixtures_test.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/platform/browser_profiles.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::write_chromium_history;
using testing::write_firefox_history;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// The browsers' profile folders under a temporary home, as the Linux table lays them out.
class TempProfileRoots : public ProfileRoots {
 public:
  explicit TempProfileRoots(const fs::path& home) : home_(home) {}
  std::vector<ProfileRoot> roots() override {
    return {{"chrome", home_ / "google-chrome", false},
            {"chromium", home_ / "chromium", false},
            {"edge", home_ / "microsoft-edge", false},
            {"brave", home_ / "brave", false},
            {"firefox", home_ / "firefox", true},
            {"firefox", home_ / "config-mozilla-firefox", true}};
  }

 private:
  fs::path home_;
};

struct HistoryWorld {
  TempDir home;
  TempProfileRoots roots{home.path()};
  CommandHarness h;
  DateTime visited = h.clock.now_utc() - 48h;
  HistoryWorld() { h.platform.profile_roots = &roots; }

  void capture_on() { h.state().capturing->store(true); }
  std::size_t imported_pages() {
    auto engine = h.engine();
    EventFilter all;
    auto events = recent_events(engine->store(), all, 1000, std::nullopt);
    EXPECT_TRUE(events);
    return events ? events->size() : 0;
  }
  std::set<std::string> imported_urls() {
    auto engine = h.engine();
    EventFilter all;
    std::set<std::string> urls;
    if (auto events = recent_events(engine->store(), all, 1000, std::nullopt))
      for (const Event& e : *events) urls.insert(e.url.value_or(""));
    return urls;
  }
  // Whether a thread of the process has this name, within a few seconds.
  static bool thread_named(std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Waits for vm-history to end (it runs after the reply): the browser's time is stored last.
  void wait_for_import(const std::string& browser) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!h.kv_get("history_imported:" + browser) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    while (h.state().threads->running() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
  }
};

TEST(HistoryBrowsersTest, EachBrowserWithAHistoryOnceInItsOrderWithItsLastImport) {
  HistoryWorld w;
  EXPECT_EQ(w.h.call("history_browsers").json, "[]") << "no browser installed";

  write_firefox_history(w.home.path() / "firefox" / "abc.default" / "places.sqlite",
                        {{"https://docs.test/", "Docs", w.visited}});
  write_chromium_history(w.home.path() / "google-chrome" / "Default" / "History",
                         {{"https://a.test/", "A", w.visited}});
  write_chromium_history(w.home.path() / "google-chrome" / "Profile 2" / "History", {});
  write_chromium_history(w.home.path() / "chromium" / "Default" / "History",
                         {{"https://c.test/", "C", w.visited}});
  // A Firefox started on a home without ~/.mozilla keeps its profile elsewhere.
  write_firefox_history(w.home.path() / "config-mozilla-firefox" / "x.default-esr" / "places.sqlite",
                        {{"https://esr.test/", "ESR", w.visited}});
  // Folders without a history, and a Safari that is never listed.
  fs::create_directories(w.home.path() / "brave" / "Default");
  write_file(w.home.path() / "microsoft-edge" / "System Profile" / "History", "");
  w.h.kv_set("history_imported:chrome", "2026-03-01T10:00:00Z");
  w.h.kv_set("history_imported:safari", "2026-03-01T10:00:00Z");

  auto r = w.h.call("history_browsers");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json,
            R"([{"id":"chrome","name":"Chrome","profiles":2,"imported_at":"2026-03-01T10:00:00Z"},)"
            R"({"id":"chromium","name":"Chromium","profiles":1,"imported_at":null},)"
            R"({"id":"firefox","name":"Firefox","profiles":2,"imported_at":null}])");
}

TEST(ImportBrowserHistoryTest, ChromiumsVisitsAreImportedUnderItsOwnName) {
  HistoryWorld w;
  w.capture_on();
  write_chromium_history(w.home.path() / "chromium" / "Default" / "History",
                         {{"https://c.test/", "C", w.visited}});
  write_chromium_history(w.home.path() / "google-chrome" / "Default" / "History",
                         {{"https://a.test/", "A", w.visited}});
  auto r = w.h.call("import_browser_history", R"({"browsers": ["chromium"]})");
  ASSERT_TRUE(r.ok) << r.json;
  w.wait_for_import("chromium");
  auto engine = w.h.engine();
  EventFilter all;
  auto events = recent_events(engine->store(), all, 1000, std::nullopt);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].url, "https://c.test/");
  EXPECT_EQ((*events)[0].application_key, "browser:chromium");
}

TEST(ImportBrowserHistoryTest, RefusedWhileCaptureIsOffEvenForNothing) {
  HistoryWorld w;
  write_chromium_history(w.home.path() / "google-chrome" / "Default" / "History",
                         {{"https://a.test/", "A", w.visited}});
  for (const char* args : {R"({"browsers": []})", R"({"browsers": ["chrome"]})"}) {
    auto r = w.h.call("import_browser_history", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.text(), "Turn Memory on to import your history.") << args;
  }
  EXPECT_EQ(w.h.state().threads->running(), 0u);
  EXPECT_EQ(w.imported_pages(), 0u);
  EXPECT_FALSE(w.h.call("import_browser_history", R"({"browsers": "chrome"})").ok);
  EXPECT_FALSE(w.h.call("import_browser_history", "{}").ok);
}

TEST(ImportBrowserHistoryTest, ImportsTheChosenBrowsersOnItsOwnThreadAndReportsProgress) {
  HistoryWorld w;
  w.capture_on();
  write_chromium_history(
      w.home.path() / "google-chrome" / "Default" / "History",
      {{"https://a.test/", "A", w.visited}, {"https://b.test/", "B", w.visited + 1h}});
  write_firefox_history(w.home.path() / "firefox" / "abc.default" / "places.sqlite",
                        {{"https://docs.test/", "Docs", w.visited}});

  EXPECT_EQ(w.h.call("import_browser_history", R"({"browsers": []})").json, "null");
  EXPECT_EQ(w.h.state().threads->running(), 0u) << "nothing to import starts no thread";

  auto r = w.h.call("import_browser_history", R"({"browsers": ["chrome"]})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  w.wait_for_import("chrome");
  EXPECT_EQ(w.imported_pages(), 2u) << "only the chosen browser";
  auto status = w.h.call("indexing_status");
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_EQ(status.value["running"], false);
  EXPECT_EQ(status.value["added"], 2);
  EXPECT_TRUE(status.value["error"].is_null());
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.value.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"running", "label", "done", "total", "added", "error"}));

  auto listed = w.h.call("history_browsers");
  EXPECT_FALSE(listed.value[0]["imported_at"].is_null());

  // Firefox's history, from its own kind of file. The import waits for the engine's mutex
  // while the test holds it, long enough to see its thread by name.
  {
    auto engine = w.h.engine();
    auto firefox = w.h.call("import_browser_history", R"({"browsers": ["firefox"]})");
    ASSERT_TRUE(firefox.ok) << firefox.json;
    EXPECT_TRUE(w.thread_named("vm-history"));
  }
  w.wait_for_import("firefox");
  EXPECT_EQ(w.imported_urls(),
            (std::set<std::string>{"https://a.test/", "https://b.test/", "https://docs.test/"}));
  EXPECT_FALSE(w.h.call("history_browsers").value[1]["imported_at"].is_null());
}

TEST(ImportBrowserHistoryTest, AnImportThatCannotStartIsRefusedNotPromised) {
  HistoryWorld w;
  w.capture_on();
  write_chromium_history(w.home.path() / "google-chrome" / "Default" / "History",
                         {{"https://a.test/", "A", w.visited}});
  // The ordered stop has begun: no new thread of that stage starts.
  w.h.state().threads->join(StopStage::makers, std::chrono::steady_clock::now());
  auto r = w.h.call("import_browser_history", R"({"browsers": ["chrome"]})");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.text().empty());
  EXPECT_EQ(w.imported_pages(), 0u);
}

}  // namespace
}  // namespace vellumark::app
