/*
 * Builds real files in a temporary home, gives them matching rows in a test store, and checks what
 * build_tidy_suggestions proposes for them. The fixture's helpers write a file, its event and its
 * file information together, and tests then add threads, later open events or hidden keys before
 * calling build. Every age is counted back from one fixed moment, so results don't depend on the
 * clock. The rows and the disk are both inputs: a row supplies size, age and category, while the
 * file itself must exist and supplies the bytes that are hashed. Settings are read afresh on each
 * build, so a test can change them between two calls.
 */
#include "core/tidy/suggestions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/library/file_info.h"
#include "core/library/paths.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Passed to the build as its `now`. An event or row age of 10 days becomes 1,750,000,000 - 10 *
// 86,400 = 1,749,136,000 seconds.
constexpr std::int64_t kNowSecs = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;
const DateTime kNow = DateTime(std::chrono::seconds(kNowSecs));

// Describes one file for add(). The row and the event have separate ages, so a test can make a
// file old by its modification time but recent by its history, or the reverse. The default content
// is the same seven bytes for every file, yet such files don't show up as identical copies,
// because their size is too small to be reported.
struct FileSpec {
  std::string content = "content";
  std::optional<std::string> category;
  std::int64_t age_days = 1;         // the row's mtime
  // Lets a row claim 600,000,000 bytes while the file on disk holds only a few, so large videos
  // need no large files.
  std::optional<std::int64_t> size;  // the row's size; the content's size when absent
  std::optional<std::string> sensitive;
  bool has_text = false;
  std::optional<std::string> text;  // the event's text
  SourceType source = SourceType::file;
  EventType type = EventType::created;
  std::int64_t event_age_days = 1;
};

// GoogleTest constructs the fixture anew for every test, so the store, the folders and the
// settings never carry over from one test to the next.
class SuggestionsTest : public ::testing::Test {
 protected:
  SuggestionsTest() {
    for (auto f : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / f);
  }

  // Computed on each call from the current `settings`, which is why a test can switch a folder off
  // or exclude one after adding files and see the effect in the next build.
  TidyScope scope() const {
    return tidy_scope({home / "Downloads", home / "Desktop", home / "Documents", home.path()},
                      settings);
  }
  std::string path(const std::string& rel) const { return (home / rel).string(); }

  // Records one event without touching the disk or the file information. Tests call it directly to
  // add an `opened` event to a file that add() has already created.
  std::int64_t event(const std::string& file_path, SourceType source, EventType type,
                     std::int64_t age_days, std::optional<std::string> text = {}) {
    Event e;
    e.timestamp_start = DateTime(std::chrono::seconds(kNowSecs - age_days * kDay));
    e.source_type = source;
    e.event_type = type;
    e.file_path = file_path;
    e.extracted_text = std::move(text);
    auto id = t.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return *id;
  }

  // A real file with its event and its file information.
  std::int64_t add(const std::string& rel, const FileSpec& spec = {}) {
    const std::string p = path(rel);
    write_file(p, spec.content);
    const std::int64_t id = event(p, spec.source, spec.type, spec.event_age_days, spec.text);
    // The row must carry the same path and event id as the event just inserted, since suggestions
    // report that id and take the text and the history from the events.
    auto put = upsert_file_info(
        t.store, {.path = p,
                  .event_id = id,
                  .name = path_file_name(p),
                  .ext = path_file_ext(p),
                  .category = spec.category,
                  .size = spec.size.value_or(static_cast<std::int64_t>(spec.content.size())),
                  .mtime = kNowSecs - spec.age_days * kDay,
                  .has_text = spec.has_text,
                  .sensitive = spec.sensitive});
    EXPECT_TRUE(put) << to_string(put.error());
    return id;
  }

  // Stores the full key with a meaningless kind, so the tests that call this also show that a
  // lookup depends on the key alone. The key needs its prefix, such as "rename:", "group:",
  // "safe:" or "file:".
  void hide(const std::string& key) {
    ASSERT_TRUE(
        t.store.conn().execute("INSERT INTO tidy_hidden (key, kind) VALUES (?1, 'x')", key));
  }

  // Inserts a thread and links the given events to it, returning the id that appears in
  // "project:{id}". A file belongs to the project through its event, so pass the ids that add()
  // returned.
  std::int64_t thread(const std::string& title, const std::vector<std::int64_t>& events,
                      std::int64_t end_ms = 1) {
    auto added = t.store.conn().execute(
        "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES (?1, 0, ?2, '', '[]', '[]', '[]', 1)",
        title, end_ms);
    EXPECT_TRUE(added);
    // Read before the links are inserted, because a later insert on the same connection can
    // replace this value.
    const std::int64_t id = t.store.conn().last_insert_rowid();
    for (auto e : events)
      EXPECT_TRUE(t.store.conn().execute(
          "INSERT INTO thread_events (thread_id, event_id) VALUES (?1, ?2)", id, e));
    return id;
  }

  // Runs the overload for a held store with no platform guards set. A failure is reported but
  // yields empty suggestions, so a test expecting an empty list still fails through the
  // expectation here.
  TidySuggestions build(std::vector<std::string> apps = {}) {
    auto built = build_tidy_suggestions(t.store, scope(), kNow, {}, apps);
    EXPECT_TRUE(built) << to_string(built.error());
    return built.value_or(TidySuggestions{});
  }
  // Returns a reference into `s`, so a temporary may be passed only when the result is used within
  // the same expression. An unknown key throws, which ends the test rather than letting it go on
  // with a wrong group.
  static const SpaceGroup& space(const TidySuggestions& s, std::string_view key) {
    for (const auto& g : s.space)
      if (g.key == key) return g;
    throw std::runtime_error("no space group");
  }
  // Keeps the order of the items, so comparing the result with a list checks the sorting as well
  // as the membership.
  static std::vector<std::string> paths(const std::vector<SpaceItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
  }

  testing::TestStore t;
  TempDir home;
  PrivacySettings settings;
};

TEST_F(SuggestionsTest, AnEmptyLibrarySuggestsNothing) {
  const TidySuggestions s = build();
  EXPECT_TRUE(s.renames.empty());
  EXPECT_TRUE(s.groups.empty());
  EXPECT_TRUE(s.safe.empty());
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.space_bytes, 0u);
  // Compares the whole text, which pins the order of the keys and shows that the four space groups
  // are written even when they are empty.
  EXPECT_EQ(
      to_json(s).dump(),
      R"({"renames":[],"groups":[],"space":[)"
      R"({"key":"identical","title":"Identical copies","bytes":0,"count":0,"items":[]},)"
      R"({"key":"installers","title":"Setup files for apps you've installed","bytes":0,"count":0,"items":[]},)"
      R"({"key":"videos","title":"Large videos you haven't opened in 6+ months","bytes":0,"count":0,"items":[]},)"
      R"({"key":"unopened","title":"Downloads you never opened","bytes":0,"count":0,"items":[]}],)"
      R"("safe":[],"count":0,"space_bytes":0})");
}

// Four rows have the same text, but one gets a proposal. The others each miss one condition: a
// name that says nothing, text marked as present in the row, or a document category rather than
// media.
TEST_F(SuggestionsTest, ProposesNamesForGenericDocumentsThatAreFreeInTheirFolder) {
  const FileSpec invoice{.category = "invoices",
                         .has_text = true,
                         .text = "Invoice date: 12 Mar 2024\nFrom: Acme Traders\nAmount due 5"};
  const std::int64_t id = add("Downloads/Scan 001.pdf", invoice);
  // The proposed name is taken already: the suggestion numbers it.
  write_file(path("Downloads/Acme Traders invoice \u2013 Mar 2024.pdf"), "other");
  add("Downloads/Quarterly report.pdf", invoice);  // a meaningful name
  add("Downloads/Scan 002.pdf", {.category = "invoices", .has_text = false, .text = invoice.text});
  add("Downloads/IMG_0001.png", {.category = "media", .has_text = true, .text = invoice.text});

  const TidySuggestions s = build();
  ASSERT_EQ(s.renames.size(), 1u);
  const RenameSuggestion& r = s.renames[0];
  EXPECT_EQ(r.path, path("Downloads/Scan 001.pdf"));
  EXPECT_EQ(r.event_id, id);
  EXPECT_EQ(r.old_name, "Scan 001.pdf");
  EXPECT_EQ(r.new_name, "Acme Traders invoice \u2013 Mar 2024 (2).pdf");
  EXPECT_EQ(r.found, (std::vector<std::string>{"Acme Traders", "invoice", "Amount due"}));
  EXPECT_FLOAT_EQ(r.confidence, 0.82f);
  EXPECT_EQ(s.count, 1u);
  // A float of 0.82 widened to double is about 0.8199999928, so this shows that the JSON carries
  // the short decimal rather than the widened value.
  EXPECT_NE(to_json(s).dump().find(R"("confidence":0.82)"), std::string::npos);

  hide("rename:" + path("Downloads/Scan 001.pdf"));
  EXPECT_TRUE(build().renames.empty());
}

// Two files on the Desktop and two in Downloads make four, which is one too few; the fifth brings
// the group into being.
TEST_F(SuggestionsTest, GroupsInvoicesOnceFiveAreSpreadOutside) {
  for (int i = 0; i < 2; ++i)
    add("Desktop/inv" + std::to_string(i) + ".pdf", {.category = "invoices"});
  for (int i = 0; i < 2; ++i)
    add("Downloads/inv" + std::to_string(i) + ".pdf", {.category = "invoices"});
  EXPECT_TRUE(build().groups.empty());

  // An age of 0 days makes this the newest of the five, so its place as first thumbnail is
  // certain. The other four share one modification time, and their order is not checked.
  add("Downloads/inv9.pdf", {.category = "invoices", .age_days = 0});
  const TidySuggestions s = build();
  ASSERT_EQ(s.groups.size(), 1u);
  const TidyGroup& g = s.groups[0];
  EXPECT_EQ(g.id, "type:invoices");
  EXPECT_EQ(g.title, "5 invoices & receipts");
  EXPECT_EQ(g.description, "spread across Desktop and Downloads");
  EXPECT_EQ(g.dest_label, "Documents › Invoices");
  EXPECT_EQ(g.dest_dir, path("Documents/Invoices"));
  EXPECT_EQ(g.count, 5u);
  ASSERT_EQ(g.thumbs.size(), 3u);
  EXPECT_EQ(g.thumbs[0].path, path("Downloads/inv9.pdf"));  // the newest first

  // The hidden key is "group:" followed by the group's id, which itself contains a colon.
  hide("group:type:invoices");
  EXPECT_TRUE(build().groups.empty());
}

// Lying somewhere under Documents isn't enough to be left alone. The invoices are already in their
// destination folder and drop out, while the contracts in Documents/Work still form a group.
TEST_F(SuggestionsTest, FilesAlreadyInTheirFolderFormNoGroup) {
  for (int i = 0; i < 5; ++i)
    add("Documents/Invoices/inv" + std::to_string(i) + ".pdf", {.category = "invoices"});
  for (int i = 0; i < 5; ++i)
    add("Documents/Work/c" + std::to_string(i) + ".pdf", {.category = "contracts"});
  const TidySuggestions s = build();
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(s.groups[0].id, "type:contracts");
  EXPECT_EQ(s.groups[0].title, "5 contracts & forms");
  EXPECT_EQ(s.groups[0].description, "in one folder");
}

// All six files are invoices, enough for a type group too, yet one group comes out: a file claimed
// by a project isn't offered again by type.
TEST_F(SuggestionsTest, AProjectClaimsItsFilesBeforeTheTypeGroups) {
  std::vector<std::int64_t> events;
  for (int i = 0; i < 6; ++i)
    events.push_back(add("Downloads/p" + std::to_string(i) + ".pdf", {.category = "invoices"}));
  const std::int64_t id = thread("Kitchen: remodel?", events);

  const TidySuggestions s = build();
  ASSERT_EQ(s.groups.size(), 1u);
  const TidyGroup& g = s.groups[0];
  EXPECT_EQ(g.id, "project:" + std::to_string(id));
  EXPECT_EQ(g.title, "6 files from “Kitchen: remodel?”");
  EXPECT_EQ(g.description, "From one project");
  // The title keeps the thread's name as it is, but the folder name loses the colon and the
  // question mark.
  EXPECT_EQ(g.dest_label, "Documents › Kitchen remodel");
  EXPECT_EQ(g.dest_dir, path("Documents/Kitchen remodel"));
  EXPECT_EQ(g.files.size(), 6u);

  // A hidden project claims nothing: its invoices form the invoices group.
  hide("group:project:" + std::to_string(id));
  const TidySuggestions hidden = build();
  ASSERT_EQ(hidden.groups.size(), 1u);
  EXPECT_EQ(hidden.groups[0].id, "type:invoices");
  EXPECT_EQ(hidden.groups[0].count, 6u);
}

// Group destinations lie under Documents, so five invoices in Downloads give no group once
// Documents is switched off.
TEST_F(SuggestionsTest, WithoutDocumentsNoGroupsAndOnlyAllowedFiles) {
  settings.tidy_desktop = false;
  settings.tidy_documents = false;
  for (int i = 0; i < 5; ++i)
    add("Downloads/inv" + std::to_string(i) + ".pdf", {.category = "invoices"});
  const std::string same(2000, 's');
  // Of the four identical files, the ones in Documents and on the Desktop are out of scope and
  // can't serve as the kept copy either. That leaves the copies aged 2 and 5 days.
  add("Documents/copy.bin", {.content = same, .age_days = 9});
  add("Downloads/copy.bin", {.content = same, .age_days = 2});
  add("Downloads/copy again.bin", {.content = same, .age_days = 5});
  add("Desktop/copy.bin", {.content = same, .age_days = 1});
  add("Desktop/id.pdf", {.sensitive = "Looks like an ID"});

  const TidySuggestions s = build();
  EXPECT_TRUE(s.groups.empty());
  EXPECT_TRUE(s.safe.empty());
  // Only the two Downloads copies count; the newer is kept, with no preference for Documents.
  const SpaceGroup& identical = space(s, "identical");
  ASSERT_EQ(identical.items.size(), 1u);
  EXPECT_EQ(identical.items[0].path, path("Downloads/copy again.bin"));
  EXPECT_EQ(identical.items[0].why, "Same as copy.bin");
}

// The copy in Documents is kept although it is nine days older than the one in Downloads. Near
// misses surround the pair: one byte more, the same size with other bytes, and a pair of only
// 1,000 bytes.
TEST_F(SuggestionsTest, IdenticalCopiesKeepTheDocumentsCopy) {
  const std::string same(2000, 'd');
  add("Documents/keep.bin", {.content = same, .age_days = 10});
  add("Downloads/newer.bin", {.content = same, .age_days = 1});
  add("Downloads/other size.bin", {.content = same + "x", .age_days = 1});
  add("Desktop/same size other bytes.bin", {.content = std::string(2000, 'e'), .age_days = 1});
  const std::string small(1000, 'm');
  add("Downloads/small1.bin", {.content = small});
  add("Downloads/small2.bin", {.content = small});

  const TidySuggestions s = build();
  const SpaceGroup& identical = space(s, "identical");
  ASSERT_EQ(identical.items.size(), 1u);
  EXPECT_EQ(identical.items[0].path, path("Downloads/newer.bin"));
  EXPECT_EQ(identical.items[0].why, "Same as keep.bin");
  EXPECT_EQ(identical.bytes, 2000u);
  EXPECT_EQ(s.space_bytes, 2000u);
  EXPECT_EQ(s.count, 1u);
  // The hashes are cached for the next call.
  auto cached = t.store.conn().query_int("SELECT count(*) FROM file_info WHERE hash IS NOT NULL");
  // The three are the files of 2,000 bytes, including the one whose bytes differ. The 2,001-byte
  // file shares its size with no other and the 1,000-byte pair is too small, so none of those is
  // hashed.
  EXPECT_EQ(cached.value(), 3);
}

// Given the store's access, the build takes it for its reads and writes only: the files are
// looked at while it is let go, so that others wait for short turns rather than the whole
// build, and the suggestions are those of a build on a store held throughout.
TEST_F(SuggestionsTest, TheStoreIsTakenOnlyToReadAndWriteIt) {
  const std::string same(2000, 'd');
  add("Documents/keep.bin", {.content = same, .age_days = 10});
  add("Downloads/newer.bin", {.content = same, .age_days = 1});
  add("Downloads/statement.pdf", {.sensitive = "Looks like a bank statement"});
  const std::string held = to_json(build()).dump();
  // The build above has cached the hashes. Clearing them makes the next build read the files and
  // store the hashes again; otherwise the final count would prove nothing.
  ASSERT_TRUE(t.store.conn().exec("UPDATE file_info SET hash = NULL"));

  bool inside = false;
  int turns = 0, looks = 0, looks_inside = 0;
  // Marks the span in which the store is taken. The work runs before this returns, so `inside` is
  // true exactly while the build uses the store.
  const WithStore with_store = [&](const std::function<void(Store&)>& work) {
    inside = true;
    ++turns;
    work(t.store);
    inside = false;
  };
  const FileGuards guards{[&](const fs::path&) {
                            ++looks;
                            looks_inside += inside ? 1 : 0;
                            return false;
                          },
                          {}};
  auto built = build_tidy_suggestions(with_store, scope(), kNow, guards, {});
  ASSERT_TRUE(built) << to_string(built.error());
  EXPECT_EQ(to_json(*built).dump(), held);
  // Three files, three looks: a file considered for several kinds of suggestion isn't checked
  // again by this guard.
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(looks_inside, 0);
  EXPECT_EQ(turns, 3);
  auto cached = t.store.conn().query_int("SELECT count(*) FROM file_info WHERE hash IS NOT NULL");
  EXPECT_EQ(cached.value(), 2);
}

// Three files miss one condition each: the 2.2 image is only 4 days old, the second installer
// matches no installed app, and the archive isn't taken for a setup file despite its matching
// name.
TEST_F(SuggestionsTest, SetupFilesOfInstalledAppsOlderThanAWeek) {
  add("Downloads/Pixelpad-Setup-2.1.dmg", {.age_days = 10});
  add("Downloads/Pixelpad-Setup-2.2.dmg", {.age_days = 4});
  add("Downloads/Unrelated_x64_installer.exe", {.age_days = 30});
  add("Downloads/pixelpad_2.1_amd64.deb", {.content = "deb package", .age_days = 12});
  add("Downloads/pixelpad-2.1.x86_64.rpm", {.content = "rpm package!", .age_days = 12});
  add("Downloads/pixelpad-2.1.tar.gz", {.content = "an archive", .age_days = 12});
  const TidySuggestions s = build({"Pixelpad Pro", "Terminal"});
  const SpaceGroup& installers = space(s, "installers");
  // Largest first: the rpm (12 bytes), the deb (11), the dmg (7).
  EXPECT_EQ(paths(installers.items),
            (std::vector<std::string>{path("Downloads/pixelpad-2.1.x86_64.rpm"),
                                      path("Downloads/pixelpad_2.1_amd64.deb"),
                                      path("Downloads/Pixelpad-Setup-2.1.dmg")}));
  EXPECT_EQ(installers.items[0].why, "The app is already installed");
  // "pixelpad" covers too little of "pixelpadphotostudio".
  EXPECT_TRUE(space(build({"Pixelpad Photo Studio"}), "installers").items.empty());
}

// A video counts as used when it was opened or modified recently. The `created` event that add()
// dates one day back doesn't count, or old.mov would be missing from the result.
TEST_F(SuggestionsTest, LargeVideosNotUsedForHalfAYear) {
  const std::int64_t big = 600'000'000;
  // The rows' sizes are what counts here; distinct contents keep them apart as copies.
  add("Downloads/recent.MOV", {.content = "1", .age_days = 200, .size = big});
  event(path("Downloads/recent.MOV"), SourceType::file, EventType::opened, 100);
  add("Downloads/old.mov", {.content = "2", .age_days = 200, .size = big});
  event(path("Downloads/old.mov"), SourceType::file, EventType::opened, 200);
  // Old and never opened, so only its size keeps it out: exactly 524,288,000 bytes is still too
  // small.
  add("Downloads/small.mp4", {.content = "3", .age_days = 400, .size = 524'288'000});
  add("Downloads/edited.mkv", {.content = "4", .age_days = 20, .size = big});
  const TidySuggestions s = build();
  const SpaceGroup& videos = space(s, "videos");
  ASSERT_EQ(paths(videos.items), (std::vector<std::string>{path("Downloads/old.mov")}));
  EXPECT_EQ(videos.items[0].why, "Not opened for over 6 months");
  EXPECT_EQ(videos.bytes, 600'000'000u);
}

// The age runs from the download event, not from the modification time, which is one day back for
// all these rows. The opened file, the one in a subfolder, the 10-day-old download and the file
// that wasn't downloaded each fail one condition.
TEST_F(SuggestionsTest, DownloadsNeverOpenedSinceAMonth) {
  const FileSpec download{.content = "a",
                          .source = SourceType::download,
                          .type = EventType::downloaded,
                          .event_age_days = 40};
  add("Downloads/never.zip", download);
  add("Downloads/opened.zip", download);
  event(path("Downloads/opened.zip"), SourceType::file, EventType::opened, 35);
  add("Downloads/Sub/nested.zip", download);
  FileSpec fresh = download;
  fresh.event_age_days = 10;
  add("Downloads/fresh.zip", fresh);
  add("Downloads/made here.txt", {.content = "b", .event_age_days = 90});

  const TidySuggestions s = build();
  const SpaceGroup& unopened = space(s, "unopened");
  EXPECT_EQ(paths(unopened.items), (std::vector<std::string>{path("Downloads/never.zip")}));
  EXPECT_EQ(unopened.items[0].why, "Never opened since you downloaded it");

  settings.tidy_downloads = false;
  settings.tidy_desktop = true;
  EXPECT_TRUE(space(build(), "unopened").items.empty());
}

TEST_F(SuggestionsTest, EachFileInOneSpaceGroupLargestFirst) {
  // Two old large videos that are copies of each other: the copy appears among the copies,
  // the kept one among the videos.
  const std::int64_t big = 600'000'000;
  add("Downloads/a.mp4", {.content = "same", .age_days = 300, .size = big});
  add("Downloads/b.mp4", {.content = "same", .age_days = 200, .size = big});
  add("Downloads/c.bin", {.content = std::string(5000, 'c'), .age_days = 2});
  add("Downloads/d.bin", {.content = std::string(5000, 'c'), .age_days = 1});
  const TidySuggestions s = build();
  EXPECT_EQ(paths(space(s, "identical").items),
            (std::vector<std::string>{path("Downloads/a.mp4"), path("Downloads/c.bin")}));
  EXPECT_EQ(paths(space(s, "videos").items), (std::vector<std::string>{path("Downloads/b.mp4")}));
  // 600,000,000 for a.mp4, 5,000 for c.bin and 600,000,000 for b.mp4. No file is added twice,
  // because none is in two groups.
  EXPECT_EQ(s.space_bytes, 2u * 600'000'000u + 5000u);
  // Counts the space groups that have items, here two, and not the three files in them.
  EXPECT_EQ(s.count, 2u);
}

// The tax document has a sensitivity message too, but files in Documents are not proposed for the
// private folder.
TEST_F(SuggestionsTest, SensitiveFilesInDownloadsAndDesktopGoSafe) {
  add("Downloads/statement.pdf", {.sensitive = "Looks like a bank statement"});
  add("Documents/tax.pdf", {.sensitive = "Looks like a tax document"});
  const std::int64_t id = add("Desktop/card.png", {.sensitive = "Shows a card number"});
  const TidySuggestions s = build();
  ASSERT_EQ(s.safe.size(), 2u);
  EXPECT_EQ(s.safe[1].path, path("Desktop/card.png"));
  EXPECT_EQ(s.safe[1].label, "Shows a card number");
  EXPECT_EQ(s.safe[1].event_id, id);
  // Two files are listed, yet the sensitive files together add one to the total.
  EXPECT_EQ(s.count, 1u);

  hide("safe:" + path("Desktop/card.png"));
  EXPECT_EQ(build().safe.size(), 1u);
}

// Each file is kept out for a different reason: a folder whose name starts with a dot, a row whose
// file is gone, a hidden "file:" key, and an excluded folder.
TEST_F(SuggestionsTest, FilesThatFailTheSafetyCheckOrAreHiddenNeverAppear) {
  add("Downloads/.hidden/secret.pdf", {.sensitive = "Shows a card number"});
  add("Downloads/gone.pdf", {.sensitive = "Shows a card number"});
  fs::remove(path("Downloads/gone.pdf"));
  add("Downloads/dropped.pdf", {.sensitive = "Shows a card number"});
  hide("file:" + path("Downloads/dropped.pdf"));
  // Written in lower case while the file goes into Downloads/Private, so the match with excluded
  // folders must ignore case.
  settings.excluded_folders = {path("downloads/private")};
  add("Downloads/Private/x.pdf", {.sensitive = "Shows a card number"});
  EXPECT_TRUE(build().safe.empty());

  // A file that passes every other check: only the platform's tests keep it out.
  add("Downloads/statement.pdf", {.sensitive = "Looks like a bank statement"});
  ASSERT_EQ(build().safe.size(), 1u);
  auto cloud = build_tidy_suggestions(t.store, scope(), kNow,
                                      {.is_cloud_only = [](const fs::path&) { return true; }}, {});
  ASSERT_TRUE(cloud);
  EXPECT_TRUE(cloud->safe.empty());
  auto open = build_tidy_suggestions(
      t.store, scope(), kNow, {.is_open_in_other_app = [](const fs::path&) { return true; }}, {});
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->safe.empty());
}

// SQLite keeps text that can't be converted to a number even in a numeric column, so the row
// exists but its size can't be read. The whole call fails instead of skipping that row.
TEST_F(SuggestionsTest, UnreadableFileInformationFailsTheCall) {
  add("Downloads/a.pdf");
  ASSERT_TRUE(t.store.conn().exec("UPDATE file_info SET size = 'lots'"));
  auto built = build_tidy_suggestions(t.store, scope(), kNow, {}, {});
  ASSERT_FALSE(built);
  EXPECT_NE(to_string(built.error()).find("could not read the file information"),
            std::string::npos);
}

// Unlike excluded folders, hidden keys respect case, and hiding a path doesn't hide what lies
// beneath it.
TEST_F(SuggestionsTest, HiddenKeysAreLookedUpByExactKey) {
  hide("file:/a");
  EXPECT_TRUE(is_tidy_hidden(t.store, "file:/a"));
  EXPECT_FALSE(is_tidy_hidden(t.store, "file:/A"));
  EXPECT_FALSE(is_tidy_hidden(t.store, "file:/a/b"));
}

}  // namespace
}  // namespace vellumark
