/*
 * Trashes real files through GIO into a temporary home and brings them back through the undo code,
 * with a test store for the recorded actions. The Trash belongs to the whole process and is shared
 * by the tests, while the store and the downloads folder are new for each one. Tests that look
 * into the Trash by name therefore rely on file names no other test trashes.
 */
#include "desktop/platform/linux/freedesktop_trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/testing/temp_dir.h"
#include "core/testing/test_store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/undo.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::read_file;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// GLib reads HOME and XDG_DATA_HOME once, at its first use: they point at a temporary
// folder before any test runs, so no test can reach the real Trash.
struct TemporaryHome {
  TempDir dir;
  TemporaryHome() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
};
// A namespace-scope object, so its constructor sets the variables before main() starts the tests.
const TemporaryHome kHome;

const DateTime kNow = DateTime(std::chrono::milliseconds(1'750'000'000'000));

class FreedesktopTrashTest : public ::testing::Test {
 protected:
  // Made inside the temporary home, which puts it on the same volume as the Trash in the data
  // folder.
  FreedesktopTrashTest() : downloads(kHome.dir.path()) {}

  fs::path trash_dir() const { return kHome.dir / "data/Trash"; }

  // Records and trashes a file as the trash command does.
  std::int64_t trash_file(const fs::path& path, const std::string& content) {
    write_file(path, content);
    // Recorded before the move, because the size and time are read from the file while it is still
    // at `path`.
    auto id = record_tidy_action(t.store, new_tidy_group_id("trash"), "trash", path, std::nullopt,
                                 static_cast<std::int64_t>(vellumark::file_size(path)),
                                 file_mtime_secs(path), std::nullopt, "trashed", kNow);
    EXPECT_TRUE(id);
    auto trashed = trash.move_to_trash(path);
    EXPECT_TRUE(trashed) << to_string(trashed.error());
    EXPECT_FALSE(fs::exists(path));
    return id.value_or(0);
  }
  // How many Trash records name this original path (the Trash is shared by the tests).
  size_t records_for(const fs::path& original) const {
    size_t n = 0;
    // Each matching record adds 1. The newline after the path keeps "a.txt" from also counting
    // "a.txt.bak". Path= is percent-encoded, so this works for plain names only.
    for (const auto& entry : fs::directory_iterator(trash_dir() / "info"))
      n += read_file(entry.path()).find("Path=" + original.string() + "\n") != std::string::npos;
    return n;
  }
  UndoOutcome undo(std::int64_t id) {
    auto outcome = undo_tidy_action(t.store, id, false, trash);
    EXPECT_TRUE(outcome) << to_string(outcome.error());
    return outcome.value_or(UndoOutcome{});
  }

  vellumark::testing::TestStore t;
  TempDir downloads;
  FreedesktopTrash trash;
};

TEST_F(FreedesktopTrashTest, TrashesIntoTheUsersTrashWithARecord) {
  trash_file(downloads / "report.pdf", "one");
  EXPECT_EQ(read_file(trash_dir() / "files/report.pdf"), "one");
  const std::string info = read_file(trash_dir() / "info/report.pdf.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path=" + (downloads / "report.pdf").string()), std::string::npos);
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
}

// Both files have the same original path, so only size and time can tell them apart: "one" has 3
// bytes, "second version" 14.
TEST_F(FreedesktopTrashTest, UndoRestoresExactlyTheFileItTrashed) {
  const std::int64_t first = trash_file(downloads / "notes.txt", "one");
  const std::int64_t second = trash_file(downloads / "notes.txt", "second version");
  EXPECT_EQ(undo(first), UndoOutcome::done(1));
  EXPECT_EQ(read_file(downloads / "notes.txt"), "one");
  // The other file of that name stays in the Trash, with its record.
  EXPECT_EQ(records_for(downloads / "notes.txt"), 1u);

  // A restore does not replace anything, so the place must be free again before the second undo.
  fs::remove(downloads / "notes.txt");
  EXPECT_EQ(undo(second), UndoOutcome::done(1));
  EXPECT_EQ(read_file(downloads / "notes.txt"), "second version");
  EXPECT_EQ(records_for(downloads / "notes.txt"), 0u);
}

TEST_F(FreedesktopTrashTest, AFileTrashedFromAnotherPlaceIsNotTaken) {
  TempDir desktop(kHome.dir.path());
  trash_file(desktop / "a.txt", "same");
  // An action recorded for Downloads/a.txt with the same size and time.
  write_file(downloads / "a.txt", "same");
  // Size 4 and the time of the trashed file make the action match the item in everything but the
  // original path, which names the desktop folder.
  auto id =
      record_tidy_action(t.store, "trash-x", "trash", downloads / "a.txt", std::nullopt, 4,
                         file_mtime_secs(trash_dir() / "files/a.txt"), std::nullopt, "", kNow);
  // With the place free, "missing" can come only from the search and not from a file in the way.
  fs::remove(downloads / "a.txt");
  EXPECT_EQ(undo(id.value()), UndoOutcome::missing("a.txt"));
  EXPECT_TRUE(fs::exists(trash_dir() / "files/a.txt"));
}

TEST_F(FreedesktopTrashTest, GoneFromTheTrashOrATakenPlaceIsMissing) {
  const std::int64_t emptied = trash_file(downloads / "gone.txt", "g");
  // Only the file goes; its record stays in "info" and must not be enough for a match.
  fs::remove(trash_dir() / "files/gone.txt");
  EXPECT_EQ(undo(emptied), UndoOutcome::missing("gone.txt"));

  const std::int64_t taken = trash_file(downloads / "taken.txt", "t");
  write_file(downloads / "taken.txt", "a new file");
  EXPECT_EQ(undo(taken), UndoOutcome::missing("taken.txt"));
  // The refused restore leaves both sides alone: the new file keeps its content and the old one
  // stays in the Trash.
  EXPECT_EQ(read_file(downloads / "taken.txt"), "a new file");
  EXPECT_EQ(read_file(trash_dir() / "files/taken.txt"), "t");
}

TEST_F(FreedesktopTrashTest, NamesThatNeedEscapingComeBack) {
  // A space, a percent sign, a two-byte UTF-8 letter and a "#" send the path through the record's
  // escaping; undo finds the item only if unescaping gives exactly the same bytes.
  const fs::path odd = downloads / "my file 100%\xc3\xa9 #1.txt";
  const std::int64_t id = trash_file(odd, "odd");
  EXPECT_EQ(undo(id), UndoOutcome::done(1));
  EXPECT_EQ(read_file(odd), "odd");
}

TEST_F(FreedesktopTrashTest, ASystemMountIsRefusedWithAReason) {
  struct stat st {};
  if (::stat("/dev/shm", &st) != 0) GTEST_SKIP() << "no /dev/shm here";
  TempDir shm("/dev/shm");
  write_file(shm / "x.txt", "x");
  auto trashed = trash.move_to_trash(shm / "x.txt");
  ASSERT_FALSE(trashed);
  // The message has to name the file, and the refusal must leave it where it was.
  EXPECT_NE(trashed.error().message.find("x.txt"), std::string::npos);
  EXPECT_TRUE(fs::exists(shm / "x.txt"));
}

}  // namespace
}  // namespace vellumark::app
