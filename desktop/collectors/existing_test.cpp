#include "desktop/collectors/existing.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "core/base/path_text.h"
#include "core/testing/temp_dir.h"
#include "desktop/collectors/collectors_harness_test.h"
#include "desktop/platform/linux/file_marks.h"
#include "desktop/platform/linux/file_status.h"
#include "desktop/platform/linux/recent_files.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::UnorderedElementsAreArray;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

void set_mtime(const fs::path& path, DateTime t) {
  const std::int64_t s = to_ms(t) / 1000;
  const timespec times[2] = {{s, 0}, {s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> paths_of(const std::vector<FoundFile>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.path.string());
  return out;
}

TEST(ExistingFilesWalk, SkipsHiddenBuildAndLibraryFoldersLinksAndDeepFiles) {
  TempDir dir;
  const fs::path root = dir / "Documents";
  const std::vector<std::string> found_names = {"report.pdf", "Project/notes.md",
                                                "Project/builds/out.txt", "Private2/kept.txt"};
  for (const auto& name : found_names) write_file(root / name, "x");
  for (const char* skipped : {".hidden.txt", ".git/config", "Project/node_modules/a/index.js",
                              "Project/Build/app.o", "Tool.app/Contents/Info.plist",
                              "Photos.photoslibrary/db", "Private/secret.txt", "x.crdownload"})
    write_file(root / skipped, "x");
  fs::path deep = root;
  for (int i = 1; i <= 13; ++i) {
    deep /= "d" + std::to_string(i);
    write_file(deep / ("at-" + std::to_string(i) + ".txt"), "x");
  }
  fs::create_symlink(root / "report.pdf", root / "link.pdf");

  PrivacySettings settings;
  settings.excluded_folders = {(root / "Private").string()};
  StatxFileStatus status;
  std::atomic<bool> quitting{false};
  auto found = walk_folders({root.string()}, settings, status, quitting, system_now());
  std::vector<std::string> expected;
  for (const auto& name : found_names) expected.push_back((root / name).string());
  deep = root;
  for (int i = 1; i <= 12; ++i) {
    deep /= "d" + std::to_string(i);
    expected.push_back((deep / ("at-" + std::to_string(i) + ".txt")).string());
  }
  EXPECT_THAT(paths_of(found), UnorderedElementsAreArray(expected));

  quitting = true;
  EXPECT_TRUE(walk_folders({root.string()}, settings, status, quitting, system_now()).empty());
  WalkLimits few;
  few.max_files = 3;
  quitting = false;
  // Listing stops at the folder after the one that reached the limit.
  EXPECT_LT(walk_folders({root.string()}, settings, status, quitting, system_now(), few).size(),
            found.size());
}

TEST(ExistingFilesWalk, TakesTimesFromTheFileSystem) {
  TempDir dir;
  write_file(dir / "copied-in.pdf", "x");
  const DateTime two_years_ago = system_now() - 730 * 24h;
  set_mtime(dir / "copied-in.pdf", two_years_ago);
  StatxFileStatus status;
  std::atomic<bool> quitting{false};
  auto found =
      walk_folders({dir.path().string()}, PrivacySettings{}, status, quitting, system_now());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].modified_at, std::chrono::floor<std::chrono::seconds>(two_years_ago));
  EXPECT_GT(found[0].created_at, found[0].modified_at);  // born now: copied in today
  EXPECT_EQ(found[0].size, 1u);
  // Modified long ago but created within 30 days: still a candidate.
  EXPECT_EQ(choose_candidates(found, system_now() - 30 * 24h).size(), 1u);
}

TEST(ExistingFilesWalk, ChoosesTheNewestWithinThePeriod) {
  const DateTime now = DateTime(1714554900000ms);
  std::vector<FoundFile> found;
  for (int i = 0; i < 5; ++i)
    found.push_back({"/f" + std::to_string(i), 1, now - std::chrono::hours(24 * 10 * i),
                     now - std::chrono::hours(24 * 10 * i)});
  found.push_back({"/old-but-new", 1, now - 400 * 24h, now - 24h});
  auto chosen = choose_candidates(found, now - 25 * 24h);
  EXPECT_EQ(paths_of(chosen), (std::vector<std::string>{"/f0", "/f1", "/f2", "/old-but-new"}));
}

TEST(ExistingFilesEvents, MakePastItemsByKind) {
  TempDir dir;
  const fs::path downloads = dir / "Downloads";
  write_file(downloads / "setup.zip", "x");
  const std::string origin = "https://example.com/setup.zip";
  ASSERT_EQ(::setxattr((downloads / "setup.zip").c_str(), "user.xdg.origin.url", origin.data(),
                       origin.size(), 0),
            0);
  XattrFileMarks marks;
  const DateTime made = DateTime(1714000000000ms);
  const DateTime changed = DateTime(1714500000000ms);
  auto file = [&](const fs::path& p) { return FoundFile{p, 9, changed, made}; };

  Event download = past_item_event(file(downloads / "setup.zip"), downloads, marks);
  EXPECT_EQ(download.source_type, SourceType::download);
  EXPECT_EQ(download.event_type, EventType::downloaded);
  EXPECT_EQ(download.timestamp_start, made);
  EXPECT_EQ(download.url, origin);
  EXPECT_EQ((*download.metadata)["source_url"], origin);
  EXPECT_EQ(download.sensitivity_flags, kPastItemFlag);
  EXPECT_EQ((*download.metadata)["on_disk"], true);

  Event nested = past_item_event(file(downloads / "Invoices" / "a.pdf"), downloads, marks);
  EXPECT_EQ(nested.source_type, SourceType::file);
  EXPECT_EQ(nested.event_type, EventType::modified);
  EXPECT_EQ(nested.timestamp_start, changed);

  Event shot = past_item_event(file(downloads / "Screenshot 2024.png"), downloads, marks);
  EXPECT_EQ(shot.source_type, SourceType::screenshot);
  EXPECT_EQ(shot.screenshot_reference, (downloads / "Screenshot 2024.png").string());

  EXPECT_EQ(opened_file_event("/d/a.pages", made).source_type, SourceType::document);
  EXPECT_EQ(opened_file_event("/d/a.pdf", made).source_type, SourceType::document);
  EXPECT_EQ(opened_file_event("/d/a.jpg", made).source_type, SourceType::file);
  EXPECT_EQ((*opened_file_event("/d/a.jpg", made).metadata)["from_history"], true);
}

// A whole scan over a real tree, a real store and the recently-used fixture.
struct ScanWorld {
  testing::CollectorsApp app;
  TempDir home;
  StatxFileStatus status;
  XattrFileMarks marks;
  XbelRecentFiles recent{home / "recently-used.xbel"};
  ContentReaders readers;
  std::vector<std::string> read_documents;
  std::vector<std::string> read_pictures;
  ScanPauses no_pauses{0ms, 0ms, 0ms, 0ms};

  ScanWorld() {
    app.platform.file_status = &status;
    app.platform.file_marks = &marks;
    app.platform.recent_files = &recent;
    app.folders.folders.downloads = home / "Downloads";
    readers.extract_text = [this](const fs::path& p) -> std::optional<std::string> {
      read_documents.push_back(p.string());
      return "the words of " + p.filename().string();
    };
    readers.make_thumbnail = [](const fs::path&, const fs::path& thumb) -> Result<void> {
      write_file(thumb, "jpeg");
      return {};
    };
    readers.read_words = [this](const fs::path& p) -> Result<RecognizedWords> {
      read_pictures.push_back(p.string());
      return RecognizedWords{"Total 42", Json::array({{{"text", "Total 42"}}})};
    };
    std::string text =
        vellumark::testing::read_file(VELLUMARK_TESTDATA_DIR "/recently-used/recently-used.xbel");
    for (size_t pos; (pos = text.find("@ROOT@")) != std::string::npos;)
      text.replace(pos, 6, home.path().string());
    write_file(home / "recently-used.xbel", text);
    // The scan looks back from the clock's time: 2024-05-01.
    for (const char* f : {"Documents/report.pdf", "Documents/My Notes.md", "Downloads/photo.jpg"}) {
      write_file(home / f, "x");
      set_mtime(home / f, testing::test_start() - 24h);
    }
    write_file(home / "Documents" / "old.txt", "x");
    set_mtime(home / "Documents" / "old.txt", testing::test_start() - 4000 * 24h);
  }
  std::vector<std::string> folders() {
    return {(home / "Documents").string(), (home / "Downloads").string()};
  }
  void scan() { scan_existing_files(app.app, folders(), readers, no_pauses); }
};

TEST(ExistingFilesScan, RecordsPastItemsReadsTheirContentsAndMarksTheFolders) {
  ScanWorld w;
  w.app.change_settings([](PrivacySettings& s) { s.retention = Retention::days30; });
  write_file(w.home / "Downloads" / "Screenshot 2024-04-30.png", "png");
  set_mtime(w.home / "Downloads" / "Screenshot 2024-04-30.png", testing::test_start() - 24h);
  w.scan();

  std::map<std::string, Event> by_path;
  std::vector<Event> opened;
  for (Event& e : w.app.stored()) {
    if (e.event_type == EventType::opened) {
      opened.push_back(e);
    } else {
      by_path[*e.file_path] = e;
    }
  }
  // Born today (the tests made them), so within any period; old.txt too is born today.
  EXPECT_EQ(by_path.size(), 5u);
  const Event& report = by_path.at((w.home / "Documents" / "report.pdf").string());
  EXPECT_EQ(report.source_type, SourceType::file);
  EXPECT_EQ(report.extracted_text, "the words of report.pdf");
  const Event& shot = by_path.at((w.home / "Downloads" / "Screenshot 2024-04-30.png").string());
  EXPECT_EQ(shot.source_type, SourceType::screenshot);
  EXPECT_EQ(shot.extracted_text, "Total 42");
  EXPECT_TRUE((*shot.metadata).contains("ocr_lines"));
  EXPECT_EQ(by_path.at((w.home / "Downloads" / "photo.jpg").string()).source_type,
            SourceType::download);
  EXPECT_THAT(w.read_pictures, ::testing::ElementsAre(
                                   (w.home / "Downloads" / "Screenshot 2024-04-30.png").string()));

  // The recently-used list: the files of the folders used within 30 days that exist.
  std::vector<std::string> opened_paths;
  for (const Event& e : opened) opened_paths.push_back(*e.file_path);
  EXPECT_THAT(opened_paths,
              UnorderedElementsAreArray({(w.home / "Documents" / "report.pdf").string(),
                                         (w.home / "Documents" / "My Notes.md").string(),
                                         (w.home / "Downloads" / "photo.jpg").string()}));
  for (const Event& e : opened) EXPECT_EQ((*e.metadata)["from_history"], true);

  for (const auto& folder : w.folders()) EXPECT_TRUE(w.app.kv_get("indexed_folder:" + folder));
  const IndexingStatus status = w.app.state().indexing->status.get();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.label, "");
  EXPECT_EQ(status.added, 5u + 3u);
  EXPECT_FALSE(w.app.state().indexing->scan_started.load());
  EXPECT_FALSE(w.app.shell.calls_starting("emit memory-updated 0").empty());
  EXPECT_FALSE(w.app.shell.calls_starting("emit threads-updated").empty());

  // A second scan finds every file known: no past item again, nothing read again.
  auto past_items = [&] {
    std::size_t n = 0;
    for (const Event& e : w.app.stored()) n += (e.sensitivity_flags & kPastItemFlag) != 0;
    return n;
  };
  const auto before = past_items();
  w.read_documents.clear();
  w.scan();
  EXPECT_TRUE(w.read_documents.empty());
  EXPECT_EQ(past_items(), before);
}

TEST(ExistingFilesScan, NamesThatAreNotUtf8AreRecordedEachUnderItsOwnPath) {
  ScanWorld w;
  // Three names that one replacement character would make one, of three sizes.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Notes\xE9.txt", "abc"}, {"Notes\xE8.txt", "abcde"}, {"Notes\xFF.txt", "abcdefg"}};
  for (const auto& [name, content] : files) {
    write_file(w.home / "Documents" / name, content);
    set_mtime(w.home / "Documents" / name, testing::test_start() - 24h);
  }
  w.scan();

  std::map<fs::path, Event> by_path;
  for (Event& e : w.app.stored()) {
    if (e.event_type != EventType::opened) by_path[path_from_text(*e.file_path)] = e;
  }
  for (const auto& [name, content] : files) {
    const fs::path path = w.home / "Documents" / name;
    ASSERT_TRUE(by_path.contains(path)) << name;
    EXPECT_EQ((*by_path.at(path).metadata)["size"], content.size()) << name;
    EXPECT_EQ(by_path.at(path).extracted_text, "the words of " + path.filename().string());
    // The reader was given the file itself.
    EXPECT_EQ(std::count(w.read_documents.begin(), w.read_documents.end(), path.string()), 1)
        << name;
  }
  // Once known, none of them is recorded or read again.
  auto past_items = [&] {
    std::size_t n = 0;
    for (const Event& e : w.app.stored()) n += (e.sensitivity_flags & kPastItemFlag) != 0;
    return n;
  };
  const std::size_t recorded = past_items();
  w.read_documents.clear();
  w.scan();
  EXPECT_TRUE(w.read_documents.empty());
  EXPECT_EQ(past_items(), recorded);
}

TEST(ExistingFilesScan, NeverReadsAFileThatStoppedTheLastScan) {
  ScanWorld w;
  const std::string crashed = (w.home / "Documents" / "report.pdf").string();
  w.app.kv_set("indexing_reading", crashed);
  w.scan();
  EXPECT_EQ(w.app.kv_get("indexing_reading"), "");
  EXPECT_EQ(w.app.kv_get("indexing_skip"), dump_compact(Json::array({crashed})));
  EXPECT_THAT(w.read_documents, ::testing::Not(::testing::Contains(crashed)));
  EXPECT_FALSE(w.read_documents.empty());  // the others are read
}

TEST(ExistingFilesScan, AReadingFaultSkipsTheFileFromThenOn) {
  ScanWorld w;
  w.readers.extract_text = [](const fs::path&) -> std::optional<std::string> {
    throw std::runtime_error("the parser broke");
  };
  w.scan();
  auto skip = parse_json(*w.app.kv_get("indexing_skip")).value();
  EXPECT_EQ(skip.size(), 3u);  // report.pdf, My Notes.md, old.txt
  EXPECT_EQ(w.app.kv_get("indexing_reading"), "");
}

TEST(ExistingFilesScan, RemovesRepeatedPastItemsKeepingTheOneWithText) {
  ScanWorld w;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    Event e;
    e.source_type = SourceType::file;
    e.event_type = EventType::modified;
    e.timestamp_start = testing::test_start() - std::chrono::hours(i + 1);
    e.file_path = "/gone/twice.txt";
    e.sensitivity_flags = kPastItemFlag;
    if (i == 1) e.extracted_text = "has text";
    auto engine = w.app.engine()->lock();
    ids.push_back(engine->store().insert_event(e).value());
  }
  w.scan();
  int left = 0;
  for (const Event& e : w.app.stored())
    if (e.file_path == "/gone/twice.txt") {
      ++left;
      EXPECT_EQ(e.id, ids[1]);
    }
  EXPECT_EQ(left, 1);
}

TEST(ExistingFilesScan, WaitsWhileCaptureIsOffAndEndsWhenTheApplicationQuits) {
  ScanWorld w;
  w.app.state().capturing->store(false);
  int sleeps = 0;
  w.app.sleeper.on_sleep([&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, 5s);
    if (++sleeps == 3) w.app.state().quitting->store(true);
  });
  w.scan();
  const IndexingStatus status = w.app.state().indexing->status.get();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.label, "Reading your files\u2026");
  EXPECT_TRUE(w.app.stored().empty());
  EXPECT_FALSE(w.app.kv_get("indexed_folder:" + w.folders()[0]));
}

TEST(ExistingFilesScan, RetentionDaysFollowTheSetting) {
  testing::CollectorsApp app;
  const std::pair<Retention, std::int64_t> cases[] = {{Retention::days30, 30},
                                                      {Retention::days90, 90},
                                                      {Retention::year1, 365},
                                                      {Retention::forever, 3650}};
  for (const auto& [retention, days] : cases) {
    app.change_settings([&](PrivacySettings& s) { s.retention = retention; });
    auto e = app.engine()->lock();
    EXPECT_EQ(retention_days(*e), days);
  }
}

}  // namespace
}  // namespace vellumark::app
