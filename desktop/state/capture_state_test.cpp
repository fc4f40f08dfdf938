#include "desktop/state/capture_state.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/testing/temp_dir.h"
#include "desktop/platform/linux/xdg_user_folders.h"
#include "desktop/state/app_harness_test.h"
#include "desktop/state/thread.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// A collector whose one thread waits for the stop flag in short steps, as the real ones do.
class FakeCollector : public Collector {
 public:
  FakeCollector(std::string_view name, std::vector<std::string>& log, bool fails,
                bool available = true)
      : name_(name), log_(log), fails_(fails), available_(available) {}
  std::string_view name() const override { return name_; }
  bool available() const override { return available_; }
  std::vector<std::uint8_t> codes() const override { return {}; }
  Result<std::vector<std::thread>> start(Sender<Event>, StopFlag stop) override {
    log_.push_back(std::string("start ") + std::string(name_));
    if (fails_) return fail("cannot watch that folder");
    auto t = spawn_thread("vm-fake", [stop] {
      while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    if (!t) return fail(t.error());
    std::vector<std::thread> threads;
    threads.push_back(std::move(*t));
    return threads;
  }

 private:
  std::string_view name_;
  std::vector<std::string>& log_;
  bool fails_;
  bool available_;
};

struct Recorder {
  std::vector<std::string> log;
  std::optional<CaptureSettings> seen;
  std::string failing;
  std::string unavailable;

  CollectorMaker maker(std::string_view name) {
    return [this, name](const AppHandle&, const CaptureSettings& s) -> std::unique_ptr<Collector> {
      seen = s;
      return std::make_unique<FakeCollector>(name, log, failing == name, unavailable != name);
    };
  }
  CollectorMakers makers() {
    return {maker("presence"), maker("files"), maker("opened"), maker("clipboard"), maker("notes")};
  }
};

TEST(CaptureStateTest, WithoutConsentNothingRunsAndConsentStartsEveryCollector) {
  testing::TestApp t;
  Recorder r;
  apply_capture_state(t.app, r.makers());
  EXPECT_FALSE(t.state().capturing->load());
  EXPECT_TRUE(r.log.empty());

  t.kv_set("consent_given_at", "2026-03-07T10:00:00Z");
  apply_capture_state(t.app, r.makers());
  EXPECT_TRUE(t.state().capturing->load());
  EXPECT_EQ(r.log, (std::vector<std::string>{"start presence", "start files", "start opened",
                                             "start clipboard", "start notes"}));
  EXPECT_EQ(t.state().collectors.lock()->value().handles.size(), 5u);

  apply_capture_state(t.app, r.makers());
  EXPECT_EQ(r.log.size(), 5u) << "a running set is left as it is";

  // Consent withdrawn: every thread is stopped and joined.
  {
    auto e = t.state().engine->lock();
    ASSERT_TRUE(e->store().conn().exec("DELETE FROM kv WHERE key = 'consent_given_at'"));
  }
  StopFlag stop = t.state().collectors.lock()->value().stop;
  apply_capture_state(t.app, r.makers());
  EXPECT_FALSE(t.state().capturing->load());
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(t.state().collectors.lock()->has_value());
}

TEST(CaptureStateTest, SettingsDecideTheOptionalCollectorsAndWhatTheyAreGiven) {
  struct Case {
    bool screenshots, copied_text, notes;
    std::vector<std::string> started;
  };
  const Case cases[] = {
      {false, false, false, {"start presence", "start files", "start opened"}},
      {false, false, true, {"start presence", "start files", "start opened", "start notes"}},
      {true, false, false, {"start presence", "start files", "start opened", "start clipboard"}},
      {false, true, false, {"start presence", "start files", "start opened", "start clipboard"}},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    t.kv_set("consent_given_at", "x");
    t.folders.folders = {"/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads",
                         "/home/u/Desktop/Shots"};
    PrivacySettings s = t.settings();
    s.clipboard_screenshots = c.screenshots;
    s.remember_copied_text = c.copied_text;
    s.capture_notes = c.notes;
    s.extra_watch_folders = {"/home/u/Documents", "/data/b", "/data/a"};
    t.save(s);
    Recorder r;
    apply_capture_state(t.app, r.makers());
    EXPECT_EQ(r.log, c.started);
    ASSERT_TRUE(r.seen);
    EXPECT_EQ(r.seen->watched_folders,
              (std::vector<std::string>{"/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads",
                                        "/home/u/Documents", "/data/b", "/data/a"}));
    EXPECT_EQ(r.seen->clipboard_screenshots, c.screenshots);
    EXPECT_EQ(r.seen->remember_copied_text, c.copied_text);
    EXPECT_EQ(r.seen->downloads, fs::path("/home/u/Downloads"));
    EXPECT_EQ(r.seen->clipboard_dir, t.ts.dir.path() / "artifacts" / "clipboard");
    RunningCollectors running = std::move(t.state().collectors.lock()->value());
    t.state().collectors.lock()->reset();
    stop_collectors(std::move(running));
  }
}

// On a home with no Pictures folder, the screenshot tool's first screenshot makes
// Pictures/Screenshots: the files collector is told to watch it from the start, or what lands
// there would reach the memory only through the first scan, as files already on disk.
TEST(CaptureStateTest, TheFilesCollectorWatchesAScreenshotFolderThatIsNotThereYet) {
  testing::TestApp t;
  t.kv_set("consent_given_at", "x");
  vellumark::testing::TempDir home;
  XdgUserFolders folders(
      [home = home.path().string()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home;
        return std::nullopt;
      });
  t.platform.folders = &folders;
  Recorder r;
  apply_capture_state(t.app, r.makers());
  ASSERT_TRUE(r.seen);
  EXPECT_EQ(r.seen->screenshot_folders,
            (std::vector<fs::path>{home.path() / "Pictures" / "Screenshots",
                                   home.path() / "Desktop"}));
  RunningCollectors running = std::move(t.state().collectors.lock()->value());
  t.state().collectors.lock()->reset();
  stop_collectors(std::move(running));
}

TEST(CaptureStateTest, ACollectorThatFailsToStartIsLeftOutAndTheOthersRun) {
  testing::TestApp t;
  t.kv_set("consent_given_at", "x");
  Recorder r;
  r.failing = "files";
  apply_capture_state(t.app, r.makers());
  EXPECT_TRUE(t.state().capturing->load());
  EXPECT_EQ(t.state().collectors.lock()->value().handles.size(), 4u);
  RunningCollectors running = std::move(t.state().collectors.lock()->value());
  t.state().collectors.lock()->reset();
  stop_collectors(std::move(running));
}

// A collector the system cannot have (notes on Linux) is not started and is no error: one
// line at information level says so, however often capture starts.
TEST(CaptureStateTest, AnUnavailableCollectorIsNotStartedAndSaidOnceWithoutAnError) {
  testing::TestApp t;
  t.kv_set("consent_given_at", "x");
  PrivacySettings s = t.settings();
  s.capture_notes = true;
  t.save(s);
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = vellumark::logger("vellumark_app::collectors");
  log->sinks().push_back(lines);
  Recorder r;
  r.unavailable = "notes";
  for (int start = 0; start < 2; ++start) {
    apply_capture_state(t.app, r.makers());
    RunningCollectors running = std::move(t.state().collectors.lock()->value());
    t.state().collectors.lock()->reset();
    stop_collectors(std::move(running));
  }
  log->sinks().pop_back();
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "start notes"), 0);
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "start presence"), 2);
  const auto said = lines->last_raw();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].level, spdlog::level::info);
  EXPECT_EQ(std::string(said[0].payload.data(), said[0].payload.size()),
            "notes unavailable on this system");
}

TEST(CaptureStateTest, MissingCollectorsOfThisBuildAreSkipped) {
  testing::TestApp t;
  t.kv_set("consent_given_at", "x");
  apply_capture_state(t.app, CollectorMakers{});
  EXPECT_TRUE(t.state().capturing->load());
  EXPECT_TRUE(t.state().collectors.lock()->value().handles.empty());
}

// A folder made while capture ran has its files recorded as they are found in it: the first
// scan must not record them again, unless those events are being dropped just then.
TEST(CaptureStateTest, AFolderThatAppearedIsScannedOnlyWhenItsFilesWereNotRecorded) {
  struct Case {
    const char* what;
    bool capture_files;
    bool paused;
    bool marked;
  };
  const Case cases[] = {
      {"recording files", true, false, true},
      {"files not recorded", false, false, false},
      {"paused", true, true, false},
  };
  for (const Case& c : cases) {
    testing::TestApp t;
    PrivacySettings s = t.settings();
    s.capture_files = c.capture_files;
    if (c.paused) s.paused_until = t.clock.now_utc() + std::chrono::hours(1);
    t.save(s);
    note_folder_reported(t.state(), t.clock, "/home/u/Downloads");
    auto e = t.state().engine->lock();
    auto value = e->store().kv_get("indexed_folder:/home/u/Downloads");
    ASSERT_TRUE(value) << c.what;
    EXPECT_EQ(value->has_value(), c.marked) << c.what;
  }
}

TEST(DefaultFolderStringsTest, SortedWithoutRepeatsOrFoldersInsideOthers) {
  struct Case {
    DefaultFolders folders;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"/h/Desktop", "/h/Documents", "/h/Downloads", "/h/Desktop"},
       {"/h/Desktop", "/h/Documents", "/h/Downloads"}},
      {{"/h/Desktop", "/h/Documents", "/h/Downloads", "/h/Desktop/Screens"},
       {"/h/Desktop", "/h/Documents", "/h/Downloads"}},
      {{"/h/Desktop", std::nullopt, "/h/Downloads", "/h/Desktop2"},
       {"/h/Desktop", "/h/Desktop2", "/h/Downloads"}},
      {{std::nullopt, std::nullopt, std::nullopt, "/h/Pictures/Screenshots"},
       {"/h/Pictures/Screenshots"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(default_folder_strings(c.folders), c.expected);
}

}  // namespace
}  // namespace vellumark::app
