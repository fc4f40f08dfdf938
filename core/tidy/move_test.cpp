/*
 * Drives tidy_move_files with a real store and real files, and checks three things together: where
 * the files are, which undo rows exist, and which paths the store's other tables hold. The
 * MoveTest fixture supplies a home folder with its scope and a store, and its helpers write files,
 * add events and read single values back by SQL. Failures are provoked from different sides:
 * guards, links, SQL triggers, files in /proc and a full folder. The last test repeats a batch of
 * three files with a disk fault at one place after another, then reopens the store and undoes what
 * was recorded.
 */
#include "core/tidy/move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/library/file_info.h"
#include "core/testing/faulty_vfs.h"
#include "core/testing/test_store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/trash.h"
#include "core/tidy/undo.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A fixed time lets tests compare exact values: it comes back as 1'750'000'000'000 in the ts of an
// undo row and in the "at" of the tidy mark.
const DateTime kNow = DateTime(std::chrono::milliseconds(1'750'000'000'000));

// GoogleTest builds a new fixture for each test, so changes that a test makes to the scope, the
// store or the home folder do not reach the next one.
class MoveTest : public ::testing::Test {
 protected:
  MoveTest() {
    // Only the three top folders are made here. Documents/Sorted, the usual destination, does not
    // exist yet, so the move has to create it.
    for (auto f : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / f);
    scope = tidy_scope({home / "Downloads", home / "Desktop", home / "Documents", home.path()},
                       PrivacySettings{});
  }

  // Gives the store an event that points at the file, so that a move has something to rewrite.
  std::int64_t add_event(const fs::path& path, std::optional<Json> metadata = {}) {
    Event e;
    e.timestamp_start = kNow;
    e.source_type = SourceType::file;
    e.file_path = path.string();
    e.metadata = std::move(metadata);
    auto id = t.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return *id;
  }
  fs::path file(const std::string& rel, const std::string& content = "content") {
    write_file(home / rel, content);
    return home / rel;
  }
  // Label and kind are fixed: the label only appears in summaries, and the kind gives group ids
  // that begin with "group-". Tests that need another kind call tidy_move_files directly.
  Result<TidyOutcome> move(std::vector<fs::path> files, const fs::path& dest,
                           const FileGuards& guards = {}) {
    return tidy_move_files(t.store, scope, guards, files, dest, "Documents › Sorted", "group",
                           kNow);
  }
  // A query that yields no value gives -1, which no count(*) can equal.
  std::int64_t count(std::string_view sql) { return t.store.conn().query_int(sql)->value_or(-1); }
  // Binds the id to ?1 and returns the first column of the first row; a query that finds no row
  // fails the test.
  std::string text_of(std::string_view sql, std::int64_t id) {
    auto stmt = t.store.conn().prepare(sql);
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, id));
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    return stmt->text(0);
  }

  testing::TestStore t;
  TempDir home;
  TidyScope scope;
};

TEST_F(MoveTest, MovesSameNamedFilesUnderFreeNamesAsOneGroup) {
  const fs::path a = file("Downloads/report.pdf", "from downloads");
  const fs::path b = file("Desktop/report.pdf", "from the desktop");
  const fs::path dest = home / "Documents/Sorted";

  auto outcome = move({a, b}, dest);
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  EXPECT_EQ(outcome->done, 2u);
  EXPECT_TRUE(outcome->skipped.empty());
  ASSERT_EQ(outcome->action_ids.size(), 2u);
  EXPECT_TRUE(outcome->group_id.starts_with("group-"));
  EXPECT_EQ(outcome->bytes, 0u);
  EXPECT_EQ(read_file(dest / "report.pdf"), "from downloads");
  // A free name is looked for file by file, after the file before it has moved. The first
  // report.pdf is therefore already in the folder when the second one is named.
  EXPECT_EQ(read_file(dest / "report (2).pdf"), "from the desktop");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));

  auto first = tidy_action(t.store, outcome->action_ids[0]).value().value();
  EXPECT_EQ(first.group_id, outcome->group_id);
  EXPECT_EQ(first.kind, "move");
  EXPECT_EQ(first.old_path, a.string());
  EXPECT_EQ(first.new_path, (dest / "report.pdf").string());
  // The content "from downloads" is 14 bytes long, measured before the move.
  EXPECT_EQ(first.size, 14);
  EXPECT_EQ(first.ts, 1'750'000'000'000);
  EXPECT_EQ(first.summary, "Moved “report.pdf” to Documents › Sorted");
  auto second = tidy_action(t.store, outcome->action_ids[1]).value().value();
  EXPECT_EQ(second.group_id, outcome->group_id);
  EXPECT_EQ(second.new_path, (dest / "report (2).pdf").string());

  // Comparing the whole text fixes the order of the keys too, and shows that the ids are written
  // as numbers.
  EXPECT_EQ(to_json(*outcome).dump(),
            R"({"group_id":")" + outcome->group_id + R"(","done":2,"skipped":[],"action_ids":[)" +
                std::to_string(first.id) + "," + std::to_string(second.id) + R"(],"bytes":0})");
}

// One file is known to the store in four ways: an event's file path, another event's screenshot, a
// file_info row and a file_dates row. A move has to change them all, or searches would lead to the
// old place.
TEST_F(MoveTest, EverythingTheMemoryKnowsFollowsTheFile) {
  const fs::path a = file("Downloads/Scan.PDF");
  const std::int64_t by_path = add_event(a, Json{{"keep", 1}});
  // This event has no file_path; only its screenshot reference ties it to the file.
  Event shot;
  shot.timestamp_start = kNow;
  shot.source_type = SourceType::screenshot;
  shot.screenshot_reference = a.string();
  const std::int64_t by_screenshot = t.store.insert_event(shot).value();
  ASSERT_TRUE(upsert_file_info(
      t.store,
      {.path = a.string(), .event_id = by_path, .name = "Scan.PDF", .category = "invoices"}));
  const fs::path dest = home / "Documents/Sorted";
  // A stale row at the destination gives way.
  ASSERT_TRUE(upsert_file_info(t.store, {.path = (dest / "Scan.PDF").string(), .event_id = 99}));
  ASSERT_TRUE(t.store.conn().execute(
      "INSERT INTO file_dates (source_ref, event_id, label, date, snippet) VALUES (?1, ?2, 'Due', "
      "'2026-01-01', 's')",
      a.string(), by_path));

  ASSERT_TRUE(move({a}, dest));
  const std::string moved = (dest / "Scan.PDF").string();
  EXPECT_EQ(text_of("SELECT file_path FROM events WHERE id = ?1", by_path), moved);
  EXPECT_EQ(text_of("SELECT file_name FROM events WHERE id = ?1", by_path), "Scan.PDF");
  // The name keeps its capitals as Scan.PDF, while the extension is held in lower case.
  EXPECT_EQ(text_of("SELECT file_ext FROM events WHERE id = ?1", by_path), "pdf");
  EXPECT_EQ(text_of("SELECT screenshot FROM events WHERE id = ?1", by_screenshot), moved);
  auto metadata = parse_json(text_of("SELECT metadata FROM events WHERE id = ?1", by_path)).value();
  // The mark is added beside the metadata the event already had, not put in its place.
  EXPECT_EQ(metadata["keep"], 1);
  EXPECT_EQ(metadata["tidy"]["kind"], "move");
  EXPECT_EQ(metadata["tidy"]["was"], "Scan.PDF");
  EXPECT_EQ(metadata["tidy"]["from"], (home / "Downloads").string());
  EXPECT_EQ(metadata["tidy"]["at"], 1'750'000'000'000);
  // This event was inserted without metadata, so the mark has to create it.
  EXPECT_TRUE(parse_json(text_of("SELECT metadata FROM events WHERE id = ?1", by_screenshot))
                  .value()
                  .contains("tidy"));
  // Two rows went in, one at the old path and one at the new. The one left carries the event id of
  // the moved file and not 99, so the stale row is the one that went.
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 1);
  EXPECT_EQ(count("SELECT event_id FROM file_info"), by_path);
  EXPECT_EQ(text_of("SELECT path FROM file_info WHERE event_id = ?1", by_path), moved);
  EXPECT_EQ(text_of("SELECT ext FROM file_info WHERE event_id = ?1", by_path), "pdf");
  EXPECT_EQ(text_of("SELECT source_ref FROM file_dates WHERE event_id = ?1", by_path), moved);
}

TEST_F(MoveTest, FilesThatFailACheckAreSkippedAndTheBatchGoesOn) {
  const fs::path hidden = file("Downloads/.secret");
  const fs::path open = file("Downloads/open.docx");
  const fs::path fine = file("Downloads/fine.txt");
  FileGuards guards;
  guards.is_open_in_other_app = [&](const fs::path& p) { return p == open; };
  // The skipped lines come in the order of the input, because each file is checked in turn. The
  // good file stands last to show that the three refusals before it do not end the batch.
  auto outcome =
      move({home / "Downloads/gone.txt", hidden, open, fine}, home / "Documents/Sorted", guards);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->skipped,
            (std::vector<std::string>{"gone.txt is no longer there", ".secret is hidden",
                                      "open.docx is open in another app"}));
  EXPECT_EQ(outcome->done, 1u);
  EXPECT_TRUE(fs::exists(hidden));
  EXPECT_TRUE(fs::exists(open));
  // The check comes before the undo row is written, so the three skipped files leave no row
  // behind.
  EXPECT_EQ(count("SELECT count(*) FROM tidy_actions"), 1);
}

TEST_F(MoveTest, ADestinationOutsideTheAllowedFoldersTouchesNothing) {
  const fs::path a = file("Downloads/a.txt");
  TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home / "Downloads/away").c_str()), 0);
  // The four cases are a folder elsewhere, a path that climbs out with "..", a link inside
  // Downloads that leads out, and a folder below that link which does not exist yet. The last two
  // look allowed if only the text of the path is compared.
  for (const fs::path& dest : {elsewhere.path(), home / "Downloads/../../anywhere",
                               home / "Downloads/away", home / "Downloads/away/inner"}) {
    auto outcome = move({a}, dest);
    ASSERT_FALSE(outcome) << dest;
    EXPECT_EQ(outcome.error().message, "That folder is outside the folders Tidy may change");
  }
  EXPECT_TRUE(fs::exists(a));
  // Creating the folder first and checking it afterwards would have left "inner" here, reached
  // through the link. The check before the loop prevents that.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(count("SELECT count(*) FROM tidy_actions"), 0);
}

TEST_F(MoveTest, TheKeepSafeFolderIsUsedAsWrittenButNeverTheDataFolder) {
  const fs::path a = file("Downloads/id.pdf");
  const fs::path data = home / ".local/share/Vellumark";
  fs::create_directories(data);
  scope.data_folder = data;
  // Naming the data folder, or a folder inside it, as the private folder does not open it: the
  // data folder's refusal wins over the private folder's permission.
  for (const fs::path& inside : {data, data / "Kept"}) {
    scope.private_folder = inside;
    auto refused = tidy_move_files(t.store, scope, {}, std::vector<fs::path>{a}, inside,
                                   "your private folder", "safe", kNow);
    ASSERT_FALSE(refused) << inside;
    EXPECT_EQ(refused.error().message, "That folder is outside the folders Tidy may change");
  }
  EXPECT_TRUE(fs::exists(a));
  // A folder outside the home folder, as the user set it.
  TempDir elsewhere;
  // Vault lies under none of the scope's roots, so only its being the private folder allows it. It
  // does not exist yet and is created by the move.
  scope.private_folder = elsewhere / "Vault";
  auto kept = tidy_move_files(t.store, scope, {}, std::vector<fs::path>{a}, elsewhere / "Vault",
                              "your private folder", "safe", kNow);
  ASSERT_TRUE(kept) << to_string(kept.error());
  EXPECT_TRUE(kept->group_id.starts_with("safe-"));
  EXPECT_TRUE(fs::exists(elsewhere / "Vault/id.pdf"));
}

TEST_F(MoveTest, AnEmptyListWritesNothing) {
  // The destination is checked and the group id made before the loop over the files. With no files
  // the loop body does not run, so no folder is created and no row written.
  auto outcome = move({}, home / "Documents/Sorted");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->done, 0u);
  EXPECT_EQ(outcome->group_id.size(), std::string("group-").size() + 32);
  EXPECT_EQ(count("SELECT count(*) FROM tidy_actions"), 0);
}

TEST_F(MoveTest, GroupIdsAreFreshVersionFourUuids) {
  const std::string a = new_tidy_group_id("trash");
  const std::string b = new_tidy_group_id("trash");
  EXPECT_NE(a, b);
  // The prefix "trash-" takes 6 characters and the id follows as 32 hex digits without dashes, so
  // digit i stands at 6 + i. In a version 4 UUID digit 12 is 4, and digit 16 starts with the bits
  // 10, which leaves 8, 9, a or b.
  ASSERT_EQ(a.size(), 6u + 32u);
  EXPECT_TRUE(a.starts_with("trash-"));
  EXPECT_EQ(a[6 + 12], '4');                                          // version
  EXPECT_NE(std::string("89ab").find(a[6 + 16]), std::string::npos);  // variant
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 6), std::string::npos);
}

TEST_F(MoveTest, NoFileMovesWithoutItsUndoRow) {
  const fs::path a = file("Downloads/a.txt");
  // Without this event the rewrite would have no events row to update, and the second trigger
  // below would not fire.
  add_event(a);
  // The store refuses the undo row, then (in a second try) the rewrite of the events.
  ASSERT_TRUE(t.store.conn().exec(
      "CREATE TRIGGER refuse_actions BEFORE INSERT ON tidy_actions BEGIN SELECT RAISE(FAIL, "
      "'disk full'); END"));
  // The undo row is inserted before the file is touched, so its refusal ends the call with a.txt
  // still in place.
  auto refused = move({a}, home / "Documents/Sorted");
  ASSERT_FALSE(refused);
  EXPECT_NE(to_string(refused.error()).find("disk full"), std::string::npos);
  EXPECT_TRUE(fs::exists(a));
  ASSERT_TRUE(t.store.conn().exec("DROP TRIGGER refuse_actions"));

  ASSERT_TRUE(t.store.conn().exec(
      "CREATE TRIGGER refuse_rewrite BEFORE UPDATE OF file_path ON events BEGIN SELECT "
      "RAISE(FAIL, 'disk full'); END"));
  // This time the row is written and the file moves before the rewrite fails. The file must then
  // be moved back and the row deleted, in that order, so that the row exists for as long as the
  // file is away.
  auto unfollowed = move({a}, home / "Documents/Sorted");
  ASSERT_FALSE(unfollowed);
  // Rejected with the store's own words, not a sentence of ours around them.
  EXPECT_EQ(unfollowed.error().message.find("disk full"), 0u) << to_string(unfollowed.error());
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(home / "Documents/Sorted/a.txt"));
  EXPECT_EQ(count("SELECT count(*) FROM tidy_actions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM events WHERE file_path LIKE '%Sorted%'"), 0);
}

TEST_F(MoveTest, AFailedMoveLeavesNoRowAndTheFileInPlace) {
  // /proc files read another length than they claim: the copy to this volume comes out wrong.
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc here";
  // Without this root the scope check would turn the file away before a copy is tried.
  scope.roots.push_back("/proc");
  auto outcome = move({"/proc/version"}, home / "Documents/Sorted");
  // A file that cannot be moved is no failure of the call: it is listed as "{name}: {error}" and
  // the result still counts as a success.
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  EXPECT_EQ(outcome->skipped, (std::vector<std::string>{"version: copy was incomplete"}));
  EXPECT_EQ(outcome->done, 0u);
  EXPECT_FALSE(fs::exists(home / "Documents/Sorted/version"));
  // The row was written before the copy failed, so an empty table shows that it was taken back.
  EXPECT_EQ(count("SELECT count(*) FROM tidy_actions"), 0);
}

TEST_F(MoveTest, MovesAcrossFileSystems) {
  auto other = testing::temp_dir_on_other_file_system(home.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  const TempDir& shm = *other;
  // The scope built by the fixture covers the home folder only; the other volume has to be allowed
  // before it can be a destination.
  scope.roots.push_back(shm.path());
  // At 262,144 bytes a read, the content takes three full reads and a last one of 213,568 bytes.
  const fs::path a = file("Downloads/big.bin", std::string(1'000'000, 'q'));
  auto outcome = move({a}, shm / "Sorted");
  ASSERT_TRUE(outcome) << to_string(outcome.error());
  EXPECT_EQ(outcome->done, 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_file(shm / "Sorted/big.bin"), std::string(1'000'000, 'q'));
}

TEST_F(MoveTest, AFolderWithoutFreeNamesSkipsTheFile) {
  const fs::path dest = home / "Documents/Full";
  write_file(dest / "x.txt", "");
  // Together with x.txt this takes 999 names. The search for a free one gives up there, and the
  // file is skipped instead of replacing one of them.
  for (int n = 2; n <= 999; ++n) write_file(dest / ("x (" + std::to_string(n) + ").txt"), "");
  const fs::path a = file("Downloads/x.txt", "new");
  auto outcome = move({a}, dest);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->skipped, (std::vector<std::string>{"x.txt: no free name"}));
  EXPECT_EQ(read_file(a), "new");
  EXPECT_EQ(read_file(dest / "x.txt"), "");
}

TEST_F(MoveTest, ADestinationThatCannotBeCreatedEndsTheBatch) {
  const fs::path a = file("Downloads/a.txt");
  write_file(home / "Documents/blocker", "a file where a folder should go");
  // No folder can be made below a plain file. The destination serves the whole batch, so this
  // comes back as an error of the call and not as a line in skipped.
  auto outcome = move({a}, home / "Documents/blocker/inner");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(fs::exists(a));
}

// Each of `files` is where it was, or in `moved_to` with the undo row of its move in the store
// of `data_dir` (opened again as the next start opens it) and the memory pointing at it; and
// undoing those rows brings every moved file back.
void expect_each_file_stays_or_moved_with_its_row(const fs::path& data_dir, const fs::path& home,
                                                  const std::vector<fs::path>& files,
                                                  const fs::path& moved_to) {
  auto store = Store::open(data_dir, testing::test_key());
  ASSERT_TRUE(store);
  std::vector<std::int64_t> rows;
  for (const fs::path& file : files) {
    const fs::path moved = moved_to / file.filename();
    // The two answers must differ: both true would mean a duplicate, both false a lost file.
    EXPECT_NE(fs::exists(file), fs::exists(moved)) << file << ": once, at one place";
    // The rows hold paths in their text form, so the query binds path_text of both. A row already
    // undone does not count.
    auto row = store->conn().query_int(
        "SELECT id FROM tidy_actions WHERE old_path = ? AND new_path = ? AND undone = 0",
        path_text(file), path_text(moved));
    ASSERT_TRUE(row);
    if (fs::exists(moved)) {
      // The demand runs one way only. A row whose file did not move is accepted, since the failing
      // disk may also refuse the delete that takes a row back.
      EXPECT_TRUE(row->has_value()) << file << " moved without its undo row";
      EXPECT_EQ(store->conn()
                    .query_int("SELECT count(*) FROM events WHERE file_path = ?", path_text(moved))
                    ->value_or(0),
                1)
          << "the memory follows the moved file";
    }
    // Rows of files that stayed are collected too, so the undo below must also succeed when the
    // file is already at its old place.
    if (row->has_value()) rows.push_back(**row);
  }
  FolderTrash trash = FolderTrash::in_home(home);
  // Undoing waits until each file has been checked, because it moves files and changes the rows
  // that the checks above read.
  for (std::int64_t id : rows) ASSERT_TRUE(undo_tidy_action(*store, id, false, trash));
  for (const fs::path& file : files) EXPECT_TRUE(fs::exists(file)) << file << " is back";
}

// The disk fails at every write or sync of the memory in turn while three files move: each
// file is where it was, or at its new place with its undo row in the memory as the next
// start reads it; undoing those rows brings every moved file back; a failure is told in the
// failure's words; and the store opens sound.
TEST(MoveOnAFailingDisk, EveryFileStaysOrMovesWithItsUndoRow) {
  using namespace vellumark::testing;
  // The faults strike the store alone: move_file calls the system directly and is not affected.
  // The body runs once per fault, and needs new directories each time because the run before has
  // moved files and changed the store.
  for_each_fault_place({kDiskFull, kWriteFailsOnce}, [&](FaultyVfs& vfs, const auto& arm) {
    TempDir data;
    TempDir home;
    const fs::path downloads = home / "Downloads";
    const fs::path sorted = home / "Documents" / "Sorted";
    fs::create_directories(downloads);
    fs::create_directories(home / "Documents");
    const TidyScope scope = tidy_scope(
        {downloads, home / "Desktop", home / "Documents", home.path()}, PrivacySettings{});
    std::vector<fs::path> files;
    {
      // The store lives in an inner block so that it is closed before the integrity check and the
      // reopening below, as it would be between two starts of the program.
      auto store = Store::open(data.path(), test_key());
      ASSERT_TRUE(store);
      for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        files.push_back(downloads / name);
        write_file(files.back(), name);
        Event e;
        e.timestamp_start = kNow;
        e.source_type = SourceType::file;
        e.file_path = files.back().string();
        ASSERT_TRUE(store->insert_event(e));
      }
      // Arming comes after the store is open and the events are in, so the fault falls into the
      // work of the move and not into the setup.
      arm();
      auto outcome = tidy_move_files(*store, scope, {}, files, sorted, "Sorted", "group", kNow);
      // Heals the disk before the store closes and is opened again; the later checks then judge
      // what the fault left behind, not a fault that is still going on.
      vfs.heal();
      if (!outcome)
        EXPECT_NE(to_string(outcome.error()).find("disk"), std::string::npos)
            << to_string(outcome.error());
      else
        EXPECT_EQ(outcome->done + outcome->skipped.size(), files.size());
    }
    EXPECT_EQ(reopened_integrity(data.path()), "ok");
    expect_each_file_stays_or_moved_with_its_row(data.path(), home.path(), files, sorted);
  });
}

}  // namespace
}  // namespace vellumark
