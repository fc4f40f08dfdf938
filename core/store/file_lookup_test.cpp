#include "core/store/file_lookup.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "core/store/store_connection.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;
using testing::file_event;
using testing::make_event;
using testing::TestStore;

// The look-up's own connection finds what the store's own connection committed: library
// records, the files of events and the pictures of screenshots and copies, each only byte
// for byte.
TEST(FileLookup, ListsTheFilesTheMemoryKnowsAndNothingElse) {
  TestStore ts;
  Store& s = ts.store;
  const DateTime t = at("2026-03-02T10:00:00Z");
  ASSERT_TRUE(s.insert_event(file_event(t, EventType::opened, "/home/a/Documents/plan.pdf")));
  Event shot = make_event(SourceType::screenshot, EventType::captured, t);
  shot.file_path = "/home/a/Pictures/Screenshots/one.png";
  shot.screenshot_reference = shot.file_path;
  ASSERT_TRUE(s.insert_event(shot));
  // A screenshot known by its picture's file alone.
  Event only_picture = make_event(SourceType::screenshot, EventType::captured, t);
  only_picture.screenshot_reference = "/home/a/Pictures/Screenshots/two.png";
  ASSERT_TRUE(s.insert_event(only_picture));
  Event copy = make_event(SourceType::clipboard, EventType::copied, t);
  copy.screenshot_reference = "/data/artifacts/clips/7.png";
  ASSERT_TRUE(s.insert_event(copy));
  // A page whose picture field names a file: only screenshots' and copies' pictures count.
  Event page = make_event(SourceType::browser, EventType::visited, t);
  page.screenshot_reference = "/home/a/page-picture.png";
  ASSERT_TRUE(s.insert_event(page));
  ASSERT_TRUE(s.conn().execute(
      "INSERT INTO file_info (path, event_id, name, ext, scanned_ms) VALUES (?, 1, ?, ?, 0)",
      "/home/a/Pictures/Trip/lake.jpg", "lake.jpg", "jpg"));

  auto lookup = s.file_lookup();
  ASSERT_TRUE(lookup);
  struct Case {
    const char* path;
    bool listed;
  };
  const Case cases[] = {
      {"/home/a/Documents/plan.pdf", true},
      {"/home/a/Pictures/Screenshots/one.png", true},
      {"/home/a/Pictures/Screenshots/two.png", true},
      {"/data/artifacts/clips/7.png", true},
      {"/home/a/Pictures/Trip/lake.jpg", true},
      {"/home/a/page-picture.png", false},
      {"/home/a/Documents/plan.pdf/", false},
      {"/home/a/Documents/PLAN.pdf", false},
      {"/home/a/Documents/../Documents/plan.pdf", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto listed = lookup->lists_file(c.path);
    ASSERT_TRUE(listed) << c.path << ": " << to_string(listed.error());
    EXPECT_EQ(*listed, c.listed) << c.path;
  }
}

// It needs nothing of the store's own connection: a question from another thread while the
// store's connection holds a write transaction answers at once, from what is committed.
TEST(FileLookup, AnswersWhileTheStoreWritesAndSeesOnlyWhatIsCommitted) {
  TestStore ts;
  Store& s = ts.store;
  auto lookup = s.file_lookup();
  const std::string path = "/home/a/Downloads/new.png";
  ASSERT_TRUE(s.conn().exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(s.insert_event(file_event(at("2026-03-02T10:00:00Z"), EventType::downloaded, path)));
  auto during = std::async(std::launch::async, [&] { return lookup->lists_file(path); }).get();
  ASSERT_TRUE(during) << to_string(during.error());
  EXPECT_FALSE(*during);
  ASSERT_TRUE(s.conn().exec("COMMIT"));
  auto after = std::async(std::launch::async, [&] { return lookup->lists_file(path); }).get();
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

// A key that does not open the file fails every question, and the look-up stays usable as
// a value (it is not retried, and nothing crashes).
TEST(FileLookup, AWrongKeyFailsEveryQuestion) {
  TestStore ts;
  FileLookup wrong(ts.store.db_path(), raw_key_text(std::string(32, 'x')));
  for (int i = 0; i < 2; ++i) {
    auto listed = wrong.lists_file("/home/a/x.png");
    EXPECT_FALSE(listed);
  }
}

}  // namespace
}  // namespace vellumark
