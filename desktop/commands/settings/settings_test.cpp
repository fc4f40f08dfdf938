#include "desktop/commands/settings/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/testing/faulty_vfs.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/thread.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::Lines;

// A collector whose one thread waits for its stop flag, counting its starts.
class CountingCollector : public Collector {
 public:
  explicit CountingCollector(std::atomic<int>& starts) : starts_(starts) {}
  std::string_view name() const override { return "counting"; }
  std::vector<std::uint8_t> codes() const override { return {}; }
  Result<std::vector<std::thread>> start(Sender<Event>, StopFlag stop) override {
    ++starts_;
    auto t = spawn_thread("vm-fake", [stop] {
      while (!stop->load()) std::this_thread::sleep_for(2ms);
    });
    if (!t) return fail(t.error());
    std::vector<std::thread> threads;
    threads.push_back(std::move(*t));
    return threads;
  }

 private:
  std::atomic<int>& starts_;
};

// The harness with capture running on one counting collector and the tray made.
struct SettingsWorld {
  CommandHarness h;
  std::atomic<int> starts{0};
  SettingsWorld() {
    h.state().collector_makers.presence = [this](const AppHandle&, const CaptureSettings&) {
      return std::make_unique<CountingCollector>(starts);
    };
    h.kv_set("consent_given_at", "2026-03-07T10:00:00Z");
    apply_capture_state(h.app);
    EXPECT_TRUE(create_tray(h.app));
    h.shell.clear_calls();
  }
  ~SettingsWorld() { stop_running_collectors(h.state()); }
  // What the pages and the tray were told since the last look.
  Lines told() {
    Lines out = h.shell.calls();
    h.shell.clear_calls();
    return out;
  }
  std::string settings_text() {
    auto r = h.call("get_settings");
    EXPECT_TRUE(r.ok) << r.json;
    return r.json;
  }
};

// 0000-01-01T00:00:00Z, the earliest instant a date-time can write.
DateTime at_earliest() {
  return DateTime(std::chrono::milliseconds(-62'167'219'200'000));
}

const Lines kToldOfAChange = {"set_tray_menu vellumark-tray", "emit status-changed null"};

TEST(SettingsCommandsTest, GetAnswersTheSettingsInForceInTheirOrder) {
  SettingsWorld w;
  EXPECT_EQ(w.settings_text(), PrivacySettings{}.serialize().value());
  PrivacySettings s;
  s.retention = Retention::forever;
  s.private_folder = "/home/u/Private";
  w.h.save(s);
  EXPECT_EQ(w.settings_text(), s.serialize().value());
}

TEST(SettingsCommandsTest, ASaveReplacesTheWholeRecordAndMembersLeftOutTakeTheirDefaults) {
  SettingsWorld w;
  PrivacySettings before;
  before.retention = Retention::days30;
  before.excluded_apps = {"x"};
  w.h.save(before);
  auto r = w.h.call("save_settings", R"({"settings": {"memory_on": false, "unknown": 3}})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  PrivacySettings expected;
  expected.memory_on = false;
  EXPECT_EQ(w.h.settings(), expected);
  EXPECT_EQ(w.told(), kToldOfAChange);
}

TEST(SettingsCommandsTest, OnlyTheSettingsTheCollectorsAreBuiltWithRestartThem) {
  struct Case {
    const char* what;
    std::function<void(PrivacySettings&)> change;
    bool restart;
  };
  const Case cases[] = {
      {"notes", [](PrivacySettings& s) { s.capture_notes = false; }, true},
      {"copied text", [](PrivacySettings& s) { s.remember_copied_text = false; }, true},
      {"copied pictures", [](PrivacySettings& s) { s.clipboard_screenshots = true; }, true},
      {"the same folders in another order",
       [](PrivacySettings& s) {
         s.extra_watch_folders = {"/b", "/a"};
       },
       true},
      {"memory off", [](PrivacySettings& s) { s.memory_on = false; }, false},
      {"browser capture", [](PrivacySettings& s) { s.capture_browser = false; }, false},
      {"exclusions", [](PrivacySettings& s) { s.excluded_domains = {"a.test"}; }, false},
      {"retention", [](PrivacySettings& s) { s.retention = Retention::days90; }, false},
      {"nothing", [](PrivacySettings&) {}, false},
  };
  for (const Case& c : cases) {
    SettingsWorld w;
    PrivacySettings base;
    base.extra_watch_folders = {"/a", "/b"};
    w.h.save(base);
    ASSERT_EQ(w.starts, 1);
    PrivacySettings next = base;
    c.change(next);
    auto r = w.h.call("save_settings", "{\"settings\": " + next.serialize().value() + "}");
    ASSERT_TRUE(r.ok) << c.what << ": " << r.json;
    EXPECT_EQ(w.starts, c.restart ? 2 : 1) << c.what;
    EXPECT_TRUE(w.h.state().collectors.lock()->has_value()) << c.what << ": capture still runs";
    EXPECT_EQ(w.h.settings(), next) << c.what;
    EXPECT_EQ(w.told(), kToldOfAChange) << c.what;
  }
}

TEST(SettingsCommandsTest, AnInvalidObjectChangesNothing) {
  SettingsWorld w;
  const std::string before = w.settings_text();
  for (const char* args : {
           R"({})",
           R"({"settings": null})",
           R"({"settings": [1]})",
           R"({"settings": {"screenshot_mode": "blurry"}})",
           R"({"settings": {"retention": "days7"}})",
           R"({"settings": {"memory_on": "yes"}})",
           R"({"settings": {"excluded_apps": ["a", 1]}})",
           R"({"settings": {"paused_until": "tomorrow"}})",
           R"({"settings": {"memory_on": true, "memory_on": false}})",
       }) {
    auto r = w.h.call("save_settings", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_TRUE(r.text().starts_with("invalid args `settings` for command `save_settings`"))
        << r.text();
  }
  EXPECT_EQ(w.settings_text(), before);
  EXPECT_TRUE(w.told().empty());
  EXPECT_EQ(w.starts, 1);
}

TEST(SettingsCommandsTest, AFailedSaveLeavesTheSettingsInForceAndTellsNoOne) {
  SettingsWorld w;
  PrivacySettings before;
  before.excluded_apps = {"kept"};
  w.h.save(before);
  const std::string text = w.settings_text();
  w.h.refuse_kv_writes("privacy_settings");
  for (const char* args :
       {R"({"settings": {"capture_notes": false}})", R"({"minutes": 5})", R"({})"}) {
    const char* command = args[2] == 's' ? "save_settings" : args[2] == 'm' ? "pause" : "resume";
    auto r = w.h.call(command, args);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_NE(r.text().find("the disk said no"), std::string::npos) << r.text();
  }
  EXPECT_EQ(w.settings_text(), text);
  EXPECT_EQ(w.h.settings(), before);
  EXPECT_EQ(w.h.kv_get("privacy_settings"), before.serialize().value());
  EXPECT_TRUE(w.told().empty());
  EXPECT_EQ(w.starts, 1) << "no restart";
}

// The disk fails at every write in turn while the settings are saved: a save that fails is
// answered in the failure's words and keeps the settings in force, in the memory too; a
// save that is answered is what the next start reads.
TEST(SettingsCommandsTest, ASaveOnAFailingDiskIsWholeOrNotAtAll) {
  using namespace vellumark::testing;
  for_each_fault_place({kDiskFull, kWriteFailsOnce, kWriteCutShort}, [&](FaultyVfs& vfs,
                                                                         const auto& arm) {
    CommandHarness h;
    PrivacySettings before;
    before.excluded_apps = {"kept"};
    h.save(before);
    PrivacySettings next = before;
    next.excluded_apps.push_back("added");
    next.capture_notes = !before.capture_notes;
    arm();
    const auto answer = h.call("save_settings", R"({"settings": )" + next.to_json().dump() + "}");
    vfs.heal();
    ASSERT_TRUE(answer.answered);
    if (!answer.ok) EXPECT_NE(answer.text().find("disk"), std::string::npos) << answer.text();
    const PrivacySettings& kept = answer.ok ? next : before;
    EXPECT_EQ(h.settings(), kept);
    h.close_memory();
    EXPECT_EQ(reopened_integrity(h.ts.dir.path()), "ok");
    auto store = Store::open(h.ts.dir.path(), test_key());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->kv_get("privacy_settings").value(), kept.serialize().value());
  });
}

TEST(SettingsCommandsTest, SendSelectionIsStoredThenTakesEffect) {
  SettingsWorld w;
  ASSERT_TRUE(w.h.call("set_send_selection", R"({"on": true})").ok);
  EXPECT_EQ(w.h.kv_get("send_selection"), "1");
  EXPECT_TRUE(w.h.engine()->send_selection());
  ASSERT_TRUE(w.h.call("set_send_selection", R"({"on": false})").ok);
  EXPECT_EQ(w.h.kv_get("send_selection"), "0");
  EXPECT_FALSE(w.h.engine()->send_selection());
  w.h.refuse_kv_writes("send_selection");
  EXPECT_FALSE(w.h.call("set_send_selection", R"({"on": true})").ok);
  EXPECT_FALSE(w.h.engine()->send_selection()) << "the flag keeps its old value";
  EXPECT_FALSE(w.h.call("set_send_selection", R"({"on": 1})").ok);
  EXPECT_TRUE(w.told().empty()) << "nothing is emitted";
}

// The page reads the stored choice with its own command; the bootstrap reply holds exactly
// its own members.
TEST(SettingsCommandsTest, TheStoredSendSelectionIsReadBack) {
  struct Case {
    const char* what;
    std::function<void(CommandHarness&)> prepare;
    bool expected;
  } cases[] = {
      {"never switched", [](CommandHarness&) {}, false},
      {"switched on by its command",
       [](CommandHarness& h) { ASSERT_TRUE(h.call("set_send_selection", R"({"on":true})").ok); },
       true},
      {"switched on, then off",
       [](CommandHarness& h) {
         ASSERT_TRUE(h.call("set_send_selection", R"({"on":true})").ok);
         ASSERT_TRUE(h.call("set_send_selection", R"({"on":false})").ok);
       },
       false},
      {"stored by an earlier run, the engine's flag not set",
       [](CommandHarness& h) { h.kv_set("send_selection", "1"); }, true},
      {"stored as anything but 1", [](CommandHarness& h) { h.kv_set("send_selection", "true"); },
       false},
  };
  for (const auto& c : cases) {
    CommandHarness h;
    c.prepare(h);
    auto r = h.call("get_send_selection");
    ASSERT_TRUE(r.ok) << c.what << ": " << r.json;
    EXPECT_EQ(r.value, c.expected) << c.what;
    auto boot = h.call("bootstrap");
    ASSERT_TRUE(boot.ok);
    EXPECT_FALSE(boot.value.contains("send_selection")) << c.what;
  }
}

TEST(SettingsCommandsTest, PauseEndsWhereAskedAndResumeClearsIt) {
  SettingsWorld w;
  const DateTime now = w.h.clock.now_utc();
  struct Case {
    const char* command;
    const char* args;
    std::optional<DateTime> until;
  };
  const Case cases[] = {
      {"pause", "{}", now + 1h},
      {"pause", R"({"minutes": null, "untilTomorrow": null})", now + 1h},
      {"pause", R"({"minutes": 15})", now + 15min},
      {"pause", R"({"minutes": 0})", now},
      {"pause", R"({"minutes": -5})", now - 5min},
      {"pause", R"({"minutes": 15, "untilTomorrow": true})", pause_until(w.h.clock)},
      {"pause", R"({"minutes": 15, "untilTomorrow": false})", now + 15min},
      {"pause", R"({"minutes": 9223372036854775807})", latest_pause_end()},
      {"pause", R"({"minutes": -9223372036854775808})", at_earliest()},
      {"resume", "{}", std::nullopt},
      {"resume", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = w.h.call(c.command, c.args);
    ASSERT_TRUE(r.ok) << c.args << ": " << r.json;
    EXPECT_EQ(r.json, "null");
    EXPECT_EQ(w.h.settings().paused_until, c.until) << c.command << " " << c.args;
    EXPECT_EQ(w.told(), kToldOfAChange) << c.args;
    EXPECT_EQ(w.starts, 1) << "a pause stops no collector";
  }
  EXPECT_EQ(format_rfc3339(latest_pause_end()), "9999-12-31T23:59:59Z");
  EXPECT_FALSE(w.h.call("pause", R"({"minutes": 1.5})").ok);
  EXPECT_FALSE(w.h.call("pause", R"({"untilTomorrow": "yes"})").ok);
}

}  // namespace
}  // namespace vellumark::app
