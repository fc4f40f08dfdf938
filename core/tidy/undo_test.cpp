/*
 * Checks undo and the action history against real files in a temporary home and a test store. The
 * fixture's moved and trashed helpers each create a file, put it through a real move or trashing
 * and return the row's id, which undo then reverses. The tests compare the outcome, the bytes on
 * disk and the undone mark, since a correct answer with a wrong file or row would still be a
 * failure. One test kills a child process in the middle of a move, and the last ones read groups
 * of made-up rows back as history lines.
 */
#include "core/tidy/undo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/store/event_listings.h"
#include "core/testing/test_store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/history.h"
#include "core/tidy/move.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;

DateTime at_ms(std::int64_t ms) {
  return DateTime(std::chrono::milliseconds(ms));
}
// A fixed time, so that recorded rows do not depend on the clock.
const DateTime kNow = at_ms(1'750'000'000'000);

// GoogleTest builds a new fixture for each test, so no file or row carries over from one test to
// the next.
class UndoTest : public ::testing::Test {
 protected:
  // trash is built from home.path(), so home must stay declared above it: members are initialised
  // in the order of their declaration, not of this list.
  UndoTest() : trash(FolderTrash::in_home(home.path())) {
    for (auto f : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / f);
    scope = tidy_scope({home / "Downloads", home / "Desktop", home / "Documents", home.path()},
                       PrivacySettings{});
  }

  // Moves one file from Downloads into Documents/Sorted; returns the action id.
  std::int64_t moved(const std::string& name, const std::string& content = "content") {
    // The event inserted below gives the store a row that names the file, so that the tests can
    // see its path follow the move and the undo.
    write_file(home / "Downloads" / name, content);
    Event e;
    e.timestamp_start = kNow;
    e.source_type = SourceType::download;
    e.file_path = (home / "Downloads" / name).string();
    event_id = t.store.insert_event(e).value();
    auto outcome =
        tidy_move_files(t.store, scope, {}, std::vector<fs::path>{home / "Downloads" / name},
                        home / "Documents/Sorted", "Sorted", "group", kNow);
    EXPECT_TRUE(outcome && outcome->done == 1);
    return outcome->action_ids.at(0);
  }

  // Trashes a file the way the trash command does: recorded first with its size and time.
  std::int64_t trashed(const fs::path& path, const std::string& content) {
    write_file(path, content);
    // Size and time are read while the file is still at its path, so the record has to be made
    // before move_to_trash.
    auto id =
        record_tidy_action(t.store, new_tidy_group_id("trash"), "trash", path, std::nullopt,
                           static_cast<std::int64_t>(vellumark::file_size(path)),
                           file_mtime_secs(path), std::nullopt, "Moved “x” to the Trash", kNow);
    EXPECT_TRUE(trash.move_to_trash(path));
    return id.value();
  }

  // A failed undo is reported here and gives a default outcome, which reads as Done with 0, so the
  // test goes on to its other checks. Tests that expect an error call undo_tidy_action directly.
  UndoOutcome undo(std::int64_t id, bool force = false) {
    auto outcome = undo_tidy_action(t.store, id, force, trash);
    EXPECT_TRUE(outcome) << to_string(outcome.error());
    return outcome.value_or(UndoOutcome{});
  }
  // Reads the mark from the store again, so it shows what was kept and not what the undo answered.
  bool undone(std::int64_t id) { return tidy_action(t.store, id).value()->undone; }

  testing::TestStore t;
  // Must come before trash, whose starting value is made from this path.
  TempDir home;
  FolderTrash trash;
  TidyScope scope;
  std::int64_t event_id = 0;
};

TEST_F(UndoTest, PutsAMovedFileBackAndClearsItsMark) {
  const std::int64_t id = moved("a.pdf", "hello");
  EXPECT_EQ(undo(id), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/a.pdf"), "hello");
  EXPECT_FALSE(fs::exists(home / "Documents/Sorted/a.pdf"));
  EXPECT_TRUE(undone(id));
  auto stmt = t.store.conn().prepare("SELECT file_path, metadata FROM events WHERE id = ?1");
  ASSERT_TRUE(stmt && stmt->bind(1, event_id) && stmt->step().value());
  EXPECT_EQ(stmt->text(0), (home / "Downloads/a.pdf").string());
  // The undo sets the key to null, so a null value is what shows that the mark was cleared.
  EXPECT_TRUE(parse_json(stmt->text(1)).value()["tidy"].is_null());

  // A second undo changes nothing.
  write_file(home / "Documents/Sorted/a.pdf", "new file");
  // The new file stands exactly where the undone move had put the old one, so an undo that ran
  // again would carry it off to Downloads.
  EXPECT_EQ(undo(id), UndoOutcome::done(0));
  EXPECT_EQ(read_file(home / "Documents/Sorted/a.pdf"), "new file");
}

TEST_F(UndoTest, AChangedFileStaysUnlessForced) {
  const std::int64_t id = moved("a.pdf", "hello");
  // The edit grows the file from 5 to 13 bytes, so the size alone is enough to make it Changed.
  write_file(home / "Documents/Sorted/a.pdf", "hello, edited");
  EXPECT_EQ(undo(id), UndoOutcome::changed("a.pdf"));
  EXPECT_TRUE(fs::exists(home / "Documents/Sorted/a.pdf"));
  EXPECT_FALSE(undone(id));
  // The refused undo left the row open, which is what lets the forced one still work, and it
  // brings back the edited bytes.
  EXPECT_EQ(undo(id, true), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/a.pdf"), "hello, edited");
}

TEST_F(UndoTest, ATouchedFileOfTheSameSizeCountsAsChanged) {
  const std::int64_t id = moved("a.pdf", "hello");
  // Still 5 bytes long, so only the comparison of times can tell the difference.
  set_mtime(home / "Documents/Sorted/a.pdf", 1'000'000'000);
  EXPECT_EQ(undo(id), UndoOutcome::changed("a.pdf"));
}

TEST_F(UndoTest, AGoneFileIsMissingAndTheRowStaysOpen) {
  const std::int64_t id = moved("a.pdf");
  // The original left Downloads when the move finished, so the file is now in neither place and
  // the undo has nothing to bring back.
  fs::remove(home / "Documents/Sorted/a.pdf");
  EXPECT_EQ(undo(id), UndoOutcome::missing("a.pdf"));
  EXPECT_FALSE(undone(id));
}

TEST_F(UndoTest, RecreatesTheOldFolderAndNeverReplacesWhatTookTheName) {
  fs::create_directories(home / "Downloads/Project");
  write_file(home / "Downloads/Project/plan.txt", "plan");
  auto outcome = tidy_move_files(t.store, scope, {},
                                 std::vector<fs::path>{home / "Downloads/Project/plan.txt"},
                                 home / "Documents", "Documents", "group", kNow);
  ASSERT_TRUE(outcome && outcome->done == 1);
  // The whole old folder goes, so undo_move has to create it again before it can pick a name in
  // it.
  fs::remove_all(home / "Downloads/Project");
  EXPECT_EQ(undo(outcome->action_ids[0]), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/Project/plan.txt"), "plan");

  const std::int64_t id = moved("b.pdf", "original");
  // The newer file has 12 bytes where the record says 8, so it is not taken for the original of an
  // unfinished move, and the undo looks for a free name instead.
  write_file(home / "Downloads/b.pdf", "a newer file");
  EXPECT_EQ(undo(id), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/b.pdf"), "a newer file");
  // The way back numbers as "b (2).pdf", unlike the Trash, which would write "b 2.pdf".
  EXPECT_EQ(read_file(home / "Downloads/b (2).pdf"), "original");
}

TEST_F(UndoTest, NamesThatAreNotUtf8AreMovedAndPutBackByteForByte) {
  // One group of files moved together; the odd bytes can be in the file names, in the folder name
  // or in both.
  struct Case {
    std::vector<std::string> names;  // in Downloads, moved together
    std::string folder;              // in Documents
  };
  // A lone \xE9 or \xE8 before a dot or at the end of a name, and \xFF anywhere, is not valid
  // UTF-8, so these names cannot be stored as plain UTF-8 text.
  const Case cases[] = {
      {{"Report\xE9.pdf"}, "Sorted"},
      {{"plan.txt"}, "Caf\xE9"},
      // Two names that one replacement character would make one.
      {{"Scan\xE9.png", "Scan\xE8.png"}, "Scans \xFF"},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> files;
    std::vector<std::int64_t> events;
    for (const std::string& name : c.names) {
      files.push_back(home / "Downloads" / name);
      write_file(files.back(), "content of " + name);
      Event e;
      e.timestamp_start = kNow;
      e.source_type = SourceType::download;
      // The event stores the path as path_text gives it, the same form in which undo looks for
      // paths in the store.
      e.file_path = path_text(files.back());
      events.push_back(t.store.insert_event(e).value());
    }
    const fs::path dest = home / "Documents" / c.folder;
    auto outcome = tidy_move_files(t.store, scope, {}, files, dest, "the folder", "group", kNow);
    ASSERT_TRUE(outcome) << to_string(outcome.error());
    ASSERT_EQ(outcome->done, c.names.size()) << c.folder;
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(dest)) there.push_back(entry.path().filename());
    // A directory is listed in no set order, so both lists are sorted before they are compared.
    std::sort(there.begin(), there.end());
    std::vector<std::string> expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(there, expected) << "each file keeps its own name";
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(read_file(dest / c.names[i]), "content of " + c.names[i]);
      auto event = vellumark::event(t.store, events[i]).value();
      ASSERT_TRUE(event && event->file_path);
      // The stored text is turned back into a path first, so the check is on the round trip and
      // not on how the text spells the odd bytes.
      EXPECT_EQ(path_from_text(*event->file_path), dest / c.names[i]) << "the memory follows";
    }
    for (size_t i = 0; i < c.names.size(); ++i) {
      // The ids are taken to be in the order of the files handed over, which the content check
      // below would show to be wrong.
      EXPECT_EQ(undo(outcome->action_ids[i]), UndoOutcome::done(1)) << c.names[i];
      EXPECT_EQ(read_file(files[i]), "content of " + c.names[i]);
    }
    // An empty folder proves that no file stayed behind under a changed name.
    EXPECT_TRUE(fs::is_empty(dest)) << c.folder;
    // The restored files are removed so that the next case starts with none of them in Downloads.
    for (const fs::path& file : files) fs::remove(file);
  }
}

TEST_F(UndoTest, UndoesAMoveAcrossFileSystems) {
  auto other = testing::temp_dir_on_other_file_system(home.path());
  // The move only crosses file systems if a second one exists, so without one the test is skipped
  // and does not count as passed.
  if (!other) GTEST_SKIP() << "no second file system here";
  const TempDir& shm = *other;
  // The second file system lies outside the home folder, so it is added to the roots that the
  // fixture gave the scope.
  scope.roots.push_back(shm.path());
  write_file(home / "Downloads/far.bin", std::string(500'000, 'f'));
  auto outcome =
      tidy_move_files(t.store, scope, {}, std::vector<fs::path>{home / "Downloads/far.bin"},
                      shm / "Sorted", "Sorted", "group", kNow);
  ASSERT_TRUE(outcome && outcome->done == 1);
  // This move ran to its end and the original is gone, so the undo takes the ordinary way and has
  // to cross the file systems again.
  EXPECT_EQ(undo(outcome->action_ids[0]), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/far.bin"), std::string(500'000, 'f'));
  EXPECT_FALSE(fs::exists(shm / "Sorted/far.bin"));
}

// The two states a move across file systems leaves when it is cut short: the copy still
// under its hidden name, or whole under the new name while the original is still there. The
// undo removes the copy and leaves the original as it is.
TEST_F(UndoTest, AnUnfinishedMoveIsUndoneByRemovingOnlyWhatItMade) {
  // False stands for the partial copy under its hidden name, true for the whole copy under the new
  // name.
  for (const bool named : {false, true}) {
    const fs::path old_path = home / "Downloads/contract.pdf";
    const fs::path current = home / "Documents/Sorted/contract.pdf";
    write_file(old_path, "the signed contract");
    // The same fixed time goes into the row, because the undo accepts the original only if its
    // size and time match the record.
    set_mtime(old_path, 1'700'000'000);
    const fs::path copy = named ? current : partial_copy_path(current);
    // The partial copy is cut after 7 of the 19 bytes. Only the whole one has to match the
    // original, since the undo removes the hidden name without comparing it.
    write_file(copy, named ? "the signed contract" : "the sig");
    // Without the recorded time the copy would not be recognised, and the undo would go on to the
    // ordinary way and answer Changed.
    if (named) set_mtime(copy, 1'700'000'000);
    // The row is written by hand, with the 19 bytes of the text as its size, because a call to
    // tidy_move_files would finish the move.
    auto id =
        record_tidy_action(t.store, new_tidy_group_id("group"), "move", old_path, current, 19,
                           1'700'000'000, std::nullopt, "Moved “contract.pdf” to Sorted", kNow);
    ASSERT_TRUE(id);
    EXPECT_EQ(undo(*id), UndoOutcome::done(1)) << named;
    EXPECT_TRUE(undone(*id));
    EXPECT_EQ(read_file(old_path), "the signed contract");
    EXPECT_FALSE(fs::exists(copy)) << named;
    // A numbered file here would mean that the copy was moved back beside the original and not
    // removed.
    EXPECT_FALSE(fs::exists(home / "Downloads/contract (2).pdf"));
    // Clears the folder so that the second state starts without anything from the first.
    fs::remove_all(home / "Documents/Sorted");
  }
}

// A move to another file system killed at random moments, as a crash or a kill -9 would cut
// it: each file is whole in one place or the other (a partial copy only ever under its hidden
// name), and the undo of the group brings every file back under its own name with nothing
// left behind: no partial copy, no second copy under a numbered name.
TEST_F(UndoTest, AMoveKilledAtAnyMomentIsUndoneLeavingEachFileOnceAndWhole) {
  auto other = testing::temp_dir_on_other_file_system(home.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  // The files start on the other file system and go to the home folder, so each one has to be
  // copied and then removed.
  const fs::path from = other->path() / "Downloads";
  const fs::path dest = home / "Documents/Sorted";
  scope.roots.push_back(other->path());
  constexpr int kFiles = 40;
  // A mebibyte of one letter with the number at the end: files 1 and 27 are both filled with "b",
  // yet end in "1" and "27". A cut copy or a mix-up of two files therefore changes the content.
  auto content = [](int i) {
    return std::string(1 << 20, static_cast<char>('a' + i % 26)) + std::to_string(i);
  };
  auto name = [](int i) { return "file-" + std::to_string(1000 + i) + ".bin"; };

  // Seeded afresh each time, so the kills land at other moments whenever the test is run; a
  // failure names the run but cannot be replayed from a seed.
  std::mt19937 random(std::random_device{}());
  std::chrono::microseconds whole{0};
  // Run 0 is the measured one, which leaves 11 runs with a kill.
  for (int run = 0; run < 12; ++run) {
    // Both folders are emptied first, since a run that was killed may have left files in either of
    // them.
    fs::remove_all(from);
    fs::remove_all(dest);
    std::vector<fs::path> files;
    for (int i = 0; i < kFiles; ++i) {
      write_file(from / name(i), content(i));
      files.push_back(from / name(i));
    }
    // Each run has its own database, so the open rows read later belong to this run alone.
    TempDir data;
    const auto started = std::chrono::steady_clock::now();
    // The parent has a store open, but the child must not use it: an SQLite connection may not be
    // carried across a fork. The child therefore opens its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto store = Store::open(data.path(), testing::test_key());
      // _exit ends the child without running destructors or the test framework's shutdown, which
      // belong to the parent. Code 2 means that the store did not open, 3 that the move was not
      // complete.
      if (!store) ::_exit(2);
      auto moved = tidy_move_files(*store, scope, {}, files, dest, "Sorted", "group", kNow);
      ::_exit(moved && moved->done == kFiles ? 0 : 3);
    }
    // The first run goes to its end and measures how long a whole move takes; the others are
    // killed somewhere within that time.
    const bool kill_it = run > 0;
    if (kill_it) {
      // The time runs from before the fork, so the kill can also land while the child is still
      // starting or opening its database, before any file has moved.
      std::uniform_int_distribution<std::int64_t> at(0, whole.count());
      const auto delay = std::chrono::microseconds(at(random));
      std::this_thread::sleep_until(started + delay);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    // The child must be gone before anything is looked at, or files could still change under the
    // checks. This also holds for a child that finished before the kill arrived.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!kill_it) {
      // The measured run has to succeed, since its length sets the range for all the kills after
      // it.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      whole = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
    }

    for (int i = 0; i < kFiles; ++i) {
      // Both can be true: the copy already has its new name while the original is not removed yet.
      // Only a file that is in neither place is lost.
      const bool here = fs::exists(from / name(i));
      const bool there = fs::exists(dest / name(i));
      ASSERT_TRUE(here || there) << "run " << run << ": " << name(i) << " is nowhere";
      if (here) EXPECT_EQ(read_file(from / name(i)), content(i)) << "run " << run;
      // A file under its final name must be whole at any moment, which is why a partial copy may
      // only exist under the hidden name.
      if (there) EXPECT_EQ(read_file(dest / name(i)), content(i)) << "run " << run;
    }

    // Opens the database that the child left behind, perhaps in the middle of a write, so SQLite
    // first has to bring it back to its last committed state.
    auto store = Store::open(data.path(), testing::test_key());
    ASSERT_TRUE(store) << to_string(store.error());
    std::vector<std::int64_t> ids;
    {
      // The ids are collected first and the statement ends with this block, so that no read is
      // still open on the table while the undos update it.
      auto stmt = store->conn().prepare("SELECT id FROM tidy_actions WHERE undone = 0");
      ASSERT_TRUE(stmt);
      while (stmt->step().value_or(false)) ids.push_back(stmt->int64(0));
    }
    for (std::int64_t id : ids) {
      // The rows cover both finished moves and the one that was cut, so this goes through both
      // ways of undoing. A kill before the first row leaves no ids and nothing to undo.
      auto undone = undo_tidy_action(*store, id, false, trash);
      ASSERT_TRUE(undone) << to_string(undone.error());
      EXPECT_EQ(*undone, UndoOutcome::done(1)) << "run " << run << ", action " << id;
    }
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(read_file(from / name(i)), content(i)) << "run " << run << ": " << name(i);
    std::vector<std::string> left;
    // An early kill can come before the folder exists, and listing a missing folder would throw.
    if (fs::exists(dest))
      for (const auto& entry : fs::directory_iterator(dest))
        left.push_back(entry.path().filename());
    EXPECT_TRUE(left.empty()) << "run " << run << ": " << left.size() << " left, such as "
                              << (left.empty() ? "" : left.front());
    // Counting all entries finds what the checks by name cannot see, such as an original that came
    // back a second time under a numbered name.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(from)) ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(kFiles)) << "run " << run << ": files doubled";
    // EXPECT failures do not stop a test by themselves, so the loop ends here after the first bad
    // run.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST_F(UndoTest, ReportsRowsItCannotUndo) {
  // The store is still empty, so no id can match.
  auto none = undo_tidy_action(t.store, 12345, false, trash);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "That action is not in the history");

  // The rows are written directly, because undo should answer by kind before it looks at any file;
  // none of these paths exist.
  auto odd = record_tidy_action(t.store, "x-1", "shred", home / "a", std::nullopt, 0, 0,
                                std::nullopt, "", kNow);
  auto unknown = undo_tidy_action(t.store, odd.value(), false, trash);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown action shred");

  // "rename" is a known kind, so this row gets as far as undo_move, which stops at the missing
  // path.
  auto no_path = record_tidy_action(t.store, "x-2", "rename", home / "a", std::nullopt, 0, 0,
                                    std::nullopt, "", kNow);
  auto without = undo_tidy_action(t.store, no_path.value(), false, trash);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, "no new path recorded");
}

TEST_F(UndoTest, RestoresATrashedFileFromItsNumberedName) {
  // The Trash already holds two other files of that name.
  write_file(home / ".Trash/invoice.pdf", "someone else");
  // With the plain name and number 2 taken, the trashed file must become number 3. The two others
  // have 12 and 11 bytes against the recorded 15, so find passes over both by size.
  write_file(home / ".Trash/invoice 2.pdf", "another one");
  const std::int64_t id = trashed(home / "Downloads/invoice.pdf", "mine, the third");
  ASSERT_TRUE(fs::exists(home / ".Trash/invoice 3.pdf"));
  EXPECT_EQ(undo(id), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/invoice.pdf"), "mine, the third");
  EXPECT_TRUE(fs::exists(home / ".Trash/invoice.pdf"));
  EXPECT_TRUE(fs::exists(home / ".Trash/invoice 2.pdf"));
  EXPECT_TRUE(undone(id));
}

TEST_F(UndoTest, NeverRestoresAnotherFileOfTheSameName) {
  const std::int64_t id = trashed(home / "Downloads/notes.txt", "my notes");
  // The user trashes another file of that name later and empties nothing.
  fs::rename(home / ".Trash/notes.txt", home / ".Trash/notes 2.txt");
  // This file now has the plain name, which is looked at first, but its 26 bytes do not match the
  // recorded 8. The renamed file kept its size and time and is found as number 2.
  write_file(home / ".Trash/notes.txt", "a different file, not mine");
  EXPECT_EQ(undo(id), UndoOutcome::done(1));
  EXPECT_EQ(read_file(home / "Downloads/notes.txt"), "my notes");
  EXPECT_EQ(read_file(home / ".Trash/notes.txt"), "a different file, not mine");

  // Only a different file is left under the name: Missing, and it stays in the Trash.
  const std::int64_t again = trashed(home / "Downloads/draft.txt", "draft one");
  fs::remove(home / ".Trash/draft.txt");
  // 17 bytes against the recorded 9, so the name matches but the file does not.
  write_file(home / ".Trash/draft.txt", "draft two, longer");
  EXPECT_EQ(undo(again), UndoOutcome::missing("draft.txt"));
  EXPECT_TRUE(fs::exists(home / ".Trash/draft.txt"));
  EXPECT_FALSE(fs::exists(home / "Downloads/draft.txt"));
  EXPECT_FALSE(undone(again));
}

TEST_F(UndoTest, ATrashedFileBeyondTheFifthNameOrGoneIsMissing) {
  // Takes the plain name and the numbers 2 to 5, which are all the names that find looks at.
  for (std::string name : {"a.txt", "a 2.txt", "a 3.txt", "a 4.txt", "a 5.txt"})
    write_file(home / ".Trash" / name, "other " + name);
  const std::int64_t sixth = trashed(home / "Downloads/a.txt", "mine");
  ASSERT_TRUE(fs::exists(home / ".Trash/a 6.txt"));
  // The file is there as number 6 with the right size and time, yet undo does not look that far
  // and answers Missing.
  EXPECT_EQ(undo(sixth), UndoOutcome::missing("a.txt"));

  const std::int64_t emptied = trashed(home / "Downloads/b.txt", "b");
  // Stands for a Trash that was emptied: no candidate is left to compare.
  fs::remove(home / ".Trash/b.txt");
  EXPECT_EQ(undo(emptied), UndoOutcome::missing("b.txt"));
}

TEST_F(UndoTest, ATrashedFileWhoseOldPlaceIsTakenStaysInTheTrash) {
  const std::int64_t id = trashed(home / "Downloads/c.txt", "c");
  // Written after the trashing, so the old place is taken while the Trash still holds the right
  // file.
  write_file(home / "Downloads/c.txt", "a new c");
  EXPECT_EQ(undo(id), UndoOutcome::missing("c.txt"));
  EXPECT_EQ(read_file(home / ".Trash/c.txt"), "c");
  EXPECT_EQ(read_file(home / "Downloads/c.txt"), "a new c");

  // The undo above only says Missing, so restore_from_trash is called directly to see the reason.
  // The size 1 is the single byte "c", which makes find succeed and leaves the occupied place as
  // the only obstacle.
  auto restored = restore_from_trash(
      trash, {home / "Downloads/c.txt", 1, file_mtime_secs(home / ".Trash/c.txt")});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "something else is already at the original place");
}

TEST_F(UndoTest, RestoreReportsWhyItCannot) {
  FolderTrash homeless = FolderTrash::in_home(std::nullopt);
  // The name check passes, so this error comes from find, which has no folder to look in.
  auto no_home = restore_from_trash(homeless, {home / "x.txt", {}, {}});
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().message, "no home folder");
  // The path "/" has an empty file name, which is refused before the Trash is asked.
  auto no_name = restore_from_trash(trash, {"/", {}, {}});
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().message, "no file name");
  // Without a size and a time any file of that name would match, so the error shows that no such
  // name is in the Trash.
  auto gone = restore_from_trash(trash, {home / "never.txt", {}, {}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "not in the Trash any more");
}

TEST_F(UndoTest, OutcomesReadAsTheirVariant) {
  // The dumped text is compared whole, so a renamed key or an added field breaks the test.
  EXPECT_EQ(to_json(UndoOutcome::done(1)).dump(), R"({"Done":{"restored":1}})");
  EXPECT_EQ(to_json(UndoOutcome::changed("a.pdf")).dump(), R"({"Changed":{"name":"a.pdf"}})");
  EXPECT_EQ(to_json(UndoOutcome::missing("b")).dump(), R"({"Missing":{"name":"b"}})");
}

// Adds rows with chosen groups and times for files that do not exist, since the history is built
// from the table alone.
class HistoryTest : public UndoTest {
 protected:
  // Returns nothing because ASSERT_TRUE leaves the function with a bare return; the caller goes on
  // even if it fails.
  void act(const std::string& group, const std::string& kind, std::int64_t ms,
           const std::string& summary) {
    ASSERT_TRUE(record_tidy_action(t.store, group, kind, home / "x", home / "y", 1, 1, std::nullopt,
                                   summary, at_ms(ms)));
  }
};

// The rows go in neither newest first nor oldest first, so the expected order can only come from
// sorting the groups by time.
TEST_F(HistoryTest, OneLinePerGroupNewestFirst) {
  for (int i = 0; i < 3; ++i)
    act("group-a", "move", 1000 + i, "Moved “f" + std::to_string(i) + "”");
  act("group-b", "move", 5000, "Moved “only.pdf” to Documents › Work");
  act("trash-c", "trash", 3000, "Moved “t1” to the Trash");
  act("trash-c", "trash", 3001, "Moved “t2” to the Trash");
  act("rename-d", "rename", 4000, "Renamed “r1”");
  act("rename-d", "rename", 4001, "Renamed “r2”");
  // Only one of the two renames is marked, to show that a group counts as undone only when all its
  // rows are.
  ASSERT_TRUE(t.store.conn().execute("UPDATE tidy_actions SET undone = 1 WHERE summary = ?1",
                                     "Renamed “r1”"));
  ASSERT_TRUE(
      t.store.conn().execute("UPDATE tidy_actions SET undone = 1 WHERE group_id = ?1", "trash-c"));

  auto history = tidy_history(t.store, 50).value();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].group_id, "group-b");
  // A group of one row keeps its own summary, while larger groups get a general line with the
  // number of files.
  EXPECT_EQ(history[0].summary, "Moved “only.pdf” to Documents › Work");
  EXPECT_EQ(history[0].count, 1);
  EXPECT_EQ(history[1].group_id, "rename-d");
  EXPECT_EQ(history[1].summary, "Renamed · 2 files");
  EXPECT_FALSE(history[1].undone);  // half undone
  EXPECT_EQ(history[2].summary, "Moved to the Trash · 2 files");
  EXPECT_TRUE(history[2].undone);
  // The group's rows have the times 3000 and 3001, and the line takes the later one.
  EXPECT_EQ(history[2].ts_ms, 3001);
  EXPECT_EQ(history[3].summary, "Moved · 3 files");
  EXPECT_EQ(history[3].kind, "move");
  EXPECT_EQ(to_json(history[3]).dump(),
            R"({"group_id":"group-a","ts_ms":1002,"summary":"Moved · 3 files","kind":"move",)"
            R"("count":3,"undone":false})");

  // The limit counts groups, not rows: the table holds 8 rows in 4 groups, and 2 lines come back.
  EXPECT_EQ(tidy_history(t.store, 2).value().size(), 2u);
}

TEST_F(HistoryTest, AColumnOfTheWrongTypeIsAnError) {
  // A SELECT of constants puts text where the time belongs, without having to store a bad row. The
  // entry must then be an error, not a line with a time made up from the text.
  auto stmt = t.store.conn().prepare("SELECT 'g', 'not a time', 'move', 1, 0, 's'");
  ASSERT_TRUE(stmt && stmt->step().value());
  EXPECT_FALSE(tidy_history_entry(*stmt));
}

}  // namespace
}  // namespace vellumark
