#include "desktop/platform/linux/inotify_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Collects what a watcher delivers and waits for what a test expects.
class Collected {
 public:
  WatchHandler handler() {
    return [this](WatchDelivery d) {
      std::lock_guard lock(mutex_);
      if (auto* r = std::get_if<WatchReport>(&d)) reports_.push_back(*r);
      if (auto* e = std::get_if<WatchError>(&d)) errors_.push_back(e->message);
      cv_.notify_all();
    };
  }
  // Waits (at most a generous 10 s) until a report equal to `wanted` arrived.
  bool wait_for(const WatchReport& wanted) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] {
      for (const auto& r : reports_)
        if (r == wanted) return true;
      return false;
    });
  }
  std::vector<WatchReport> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WatchReport> reports_;
  std::vector<std::string> errors_;
};

struct Watched {
  TempDir dir;
  Collected collected;
  std::unique_ptr<FileWatcher> watcher;

  Watched() {
    auto w = make_inotify_watcher(collected.handler());
    EXPECT_TRUE(w);
    watcher = std::move(*w);
  }
  fs::path root() const { return dir.path() / "root"; }
};

TEST(InotifyWatcher, ReportsCreatesWritesRenamesAndMoves) {
  Watched w;
  TempDir outside;
  fs::create_directories(w.root() / "sub");
  write_file(outside / "incoming.txt", "x");
  ASSERT_TRUE(w.watcher->watch_recursive(w.root()));

  write_file(w.root() / "sub" / "new.txt", "hello");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "sub" / "new.txt"}}));
  EXPECT_TRUE(w.collected.wait_for({WatchKind::modify_content, {w.root() / "sub" / "new.txt"}}));

  fs::rename(w.root() / "sub" / "new.txt", w.root() / "sub" / "renamed.txt");
  EXPECT_TRUE(
      w.collected.wait_for({WatchKind::modify_name_both,
                            {w.root() / "sub" / "new.txt", w.root() / "sub" / "renamed.txt"}}));

  fs::rename(w.root() / "sub" / "renamed.txt", outside / "gone.txt");
  EXPECT_TRUE(
      w.collected.wait_for({WatchKind::modify_name_from, {w.root() / "sub" / "renamed.txt"}}));

  fs::rename(outside / "incoming.txt", w.root() / "incoming.txt");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::modify_name_to, {w.root() / "incoming.txt"}}));

  fs::remove(w.root() / "incoming.txt");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::remove, {w.root() / "incoming.txt"}}));
}

TEST(InotifyWatcher, WatchesNewFoldersAndReportsWhatWasAlreadyInThem) {
  Watched w;
  fs::create_directories(w.root());
  ASSERT_TRUE(w.watcher->watch_recursive(w.root()));

  // Written at once after the folder appeared: some of it before its watch can exist.
  fs::create_directories(w.root() / "a" / "b");
  write_file(w.root() / "a" / "b" / "early.txt", "1");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "a" / "b" / "early.txt"}}));

  // Once watched, later files in the new folder are seen too.
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_folder, {w.root() / "a" / "b"}}));
  write_file(w.root() / "a" / "b" / "late.txt", "2");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "a" / "b" / "late.txt"}}));
}

TEST(InotifyWatcher, AFolderRenamedKeepsReportingUnderItsNewName) {
  Watched w;
  TempDir outside;
  fs::create_directories(w.root() / "old" / "deep");
  ASSERT_TRUE(w.watcher->watch_recursive(w.root()));

  fs::rename(w.root() / "old", w.root() / "new");
  EXPECT_TRUE(
      w.collected.wait_for({WatchKind::modify_name_both, {w.root() / "old", w.root() / "new"}}));
  write_file(w.root() / "new" / "deep" / "f.txt", "x");
  EXPECT_TRUE(
      w.collected.wait_for({WatchKind::create_file, {w.root() / "new" / "deep" / "f.txt"}}));

  // Moved out: its files are no longer reported, under any name.
  fs::rename(w.root() / "new", outside / "away");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::modify_name_from, {w.root() / "new"}}));
  write_file(outside / "away" / "deep" / "after.txt", "x");
  write_file(w.root() / "marker.txt", "x");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "marker.txt"}}));
  for (const auto& r : w.collected.reports())
    for (const auto& p : r.paths) EXPECT_EQ(p.filename().string().find("after"), std::string::npos);
}

TEST(InotifyWatcher, LeavesHiddenFoldersUnwatched) {
  Watched w;
  fs::create_directories(w.root() / ".git" / "objects");
  ASSERT_TRUE(w.watcher->watch_recursive(w.root()));
  write_file(w.root() / ".git" / "objects" / "blob", "x");
  write_file(w.root() / "visible.txt", "x");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "visible.txt"}}));
  EXPECT_THAT(
      w.collected.reports(),
      Not(Contains(WatchReport{WatchKind::create_file, {w.root() / ".git" / "objects" / "blob"}})));

  // A hidden folder renamed into view is watched from then on.
  fs::create_directories(w.root() / ".partial");
  fs::rename(w.root() / ".partial", w.root() / "unpacked");
  EXPECT_TRUE(w.collected.wait_for(
      {WatchKind::modify_name_both, {w.root() / ".partial", w.root() / "unpacked"}}));
  write_file(w.root() / "unpacked" / "file.txt", "x");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.root() / "unpacked" / "file.txt"}}));
}

TEST(InotifyWatcher, RefusesAFileInPlaceOfAFolder) {
  Watched w;
  write_file(w.dir / "plain.txt", "x");
  auto r = w.watcher->watch_recursive(w.dir / "plain.txt");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find((w.dir / "plain.txt").string()), std::string::npos);
}

// A folder that is not there at the start (no Downloads on a fresh system, a mount point
// not mounted yet) is watched from the moment it is made, however deep the missing part.
TEST(InotifyWatcher, WatchesAFolderMadeLaterAndAgainWhenMadeAnew) {
  Watched w;
  TempDir outside;
  const fs::path downloads = w.dir / "home" / "Downloads";
  const fs::path deep = w.dir / "media" / "disk" / "Photos";
  fs::create_directories(w.dir / "home");
  ASSERT_TRUE(w.watcher->watch_recursive(downloads));
  ASSERT_TRUE(w.watcher->watch_recursive(deep));

  // What lands in it before its own watch exists is reported as well.
  fs::create_directories(downloads);
  write_file(downloads / "first.pdf", "1");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {downloads / "first.pdf"}}));
  fs::create_directories(deep / "2024");
  write_file(deep / "2024" / "a.jpg", "1");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {deep / "2024" / "a.jpg"}}));

  // Removed and made again: watched again.
  fs::remove_all(downloads);
  fs::create_directories(downloads);
  write_file(downloads / "second.pdf", "2");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {downloads / "second.pdf"}}));

  // Moved away: the folder now elsewhere is not reported; a new one by the name is.
  fs::rename(downloads, outside / "old");
  fs::create_directories(downloads);
  write_file(downloads / "third.pdf", "3");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {downloads / "third.pdf"}}));
  write_file(outside / "old" / "after.pdf", "x");
  write_file(downloads / "marker.pdf", "x");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {downloads / "marker.pdf"}}));
  for (const auto& r : w.collected.reports())
    for (const auto& p : r.paths) EXPECT_EQ(p.filename().string().find("after"), std::string::npos);

  // The folder above it gone too: waited for from higher up.
  fs::remove_all(w.dir / "home");
  fs::create_directories(downloads);
  write_file(downloads / "fourth.pdf", "4");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {downloads / "fourth.pdf"}}));
}

TEST(InotifyWatcher, WatchesAFolderGivenAsALink) {
  Watched w;
  fs::create_directories(w.dir / "disk" / "Downloads");
  fs::create_directory_symlink(w.dir / "disk" / "Downloads", w.dir / "Downloads");
  ASSERT_TRUE(w.watcher->watch_recursive(w.dir / "Downloads"));
  write_file(w.dir / "disk" / "Downloads" / "f.pdf", "x");
  EXPECT_TRUE(w.collected.wait_for({WatchKind::create_file, {w.dir / "Downloads" / "f.pdf"}}));
}

}  // namespace
}  // namespace vellumark::app
