// Moving files to the real (temporary) freedesktop Trash, called as the page calls it.
#include "desktop/commands/tidy/tidy_trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "core/base/digest.h"
#include "desktop/commands/tidy/tidy_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::TidyWorld;

std::string files_json(const std::vector<fs::path>& files) {
  return R"({"files": )" + testing::paths_json(files) + "}";
}

class TidyTrashTest : public ::testing::Test {
 protected:
  testing::Answer trash(const std::vector<fs::path>& files) {
    w.kv_set("lib:tidy_count", "3|1");
    auto reply = w.call("tidy_trash", files_json(files));
    EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
    return reply;
  }

  TidyWorld w;
};

TEST_F(TidyTrashTest, TrashesRecordsAndForgets) {
  const auto ten = w.file(w.downloads / "ten-bytes.bin", "0123456789");
  const auto twenty = w.file(w.desktop / "twenty-bytes.bin", std::string(20, 't'), 1'700'000'000);
  const FileInfo info = w.described(ten, "documents", 1, 10);
  w.described(twenty, "documents", 1, 20);
  auto reply = trash({ten, w.downloads / "gone.bin", twenty});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_TRUE(std::regex_match(reply.value["group_id"].get<std::string>(),
                               std::regex("trash-[0-9a-f]{32}")));
  EXPECT_EQ(reply.value["done"], 2);
  EXPECT_EQ(reply.value["bytes"], 30);
  EXPECT_EQ(reply.value["skipped"], (OrderedJson{"gone.bin is no longer there"}));
  ASSERT_EQ(reply.value["action_ids"].size(), 2u);

  EXPECT_FALSE(fs::exists(ten));
  EXPECT_EQ(w.trashed("ten-bytes.bin"), "0123456789");
  EXPECT_EQ(w.trashed("twenty-bytes.bin"), std::string(20, 't'));
  const std::int64_t second = reply.value["action_ids"][1];
  EXPECT_EQ(w.action_text(second, "kind"), "trash");
  EXPECT_EQ(w.action_text(second, "old_path"), path_text(twenty));
  EXPECT_EQ(w.action_text(second, "new_path"), "(null)");
  EXPECT_EQ(w.action_text(second, "size"), "20");
  EXPECT_EQ(w.action_text(second, "mtime"), "1700000000");
  EXPECT_EQ(w.action_text(second, "hash"), hex_lower(sha256(std::string(20, 't'))));
  EXPECT_EQ(w.action_text(second, "summary"), "Moved “twenty-bytes.bin” to the Trash");
  EXPECT_EQ(w.count("SELECT count(DISTINCT group_id) FROM tidy_actions"), 1);
  // The library forgets the files; the memory keeps their events.
  EXPECT_EQ(w.count("SELECT count(*) FROM file_info"), 0);
  EXPECT_EQ(w.count("SELECT count(*) FROM events WHERE id = " + std::to_string(info.event_id)), 1);
  auto history = w.call("tidy_history");
  ASSERT_TRUE(history.ok) << history.json;
  EXPECT_EQ(history.value[0]["summary"], "Moved to the Trash · 2 files");
}

TEST_F(TidyTrashTest, TheHashCachedForTheFileIsUsedAsItIs) {
  const auto file = w.file(w.downloads / "cached.bin", "content", 1'700'000'000);
  FileInfo info = w.described(file, "documents", 1'700'000'000, 7);
  {
    auto engine = w.engine();
    // A digest cached for this size and time is taken without reading the file; one for
    // another time would not be.
    ASSERT_TRUE(engine->store().conn().execute(
        "UPDATE file_info SET hash = 'cached-digest', hash_size = 7, hash_mtime = 1700000000"));
  }
  auto reply = trash({file});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(w.action_text(reply.value["action_ids"][0], "hash"), "cached-digest");
}

// Holds every opening of one file until the test lets it go (fanotify's permission events,
// which need root), and tells when the file is closed again: what the test does in between
// happens while the opener waits, or after it has read the file.
class OpenGate {
 public:
  // None where fanotify cannot be used.
  static std::unique_ptr<OpenGate> watch(const fs::path& file) {
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fd < 0) return nullptr;
    auto gate = std::unique_ptr<OpenGate>(new OpenGate(fd));
    if (::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_CLOSE_NOWRITE, AT_FDCWD,
                        file.c_str()) != 0)
      return nullptr;
    return gate;
  }
  ~OpenGate() { close(); }

  // Waits for the next event of `kind`; an opening met on the way is let go, and the one
  // waited for is held. False after `limit`.
  bool wait_for(std::uint64_t kind, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      bool found = false;
      for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(e, n);
           e = FAN_EVENT_NEXT(e, n)) {
        const bool wanted = !found && (e->mask & kind) != 0;
        found = found || wanted;
        if ((e->mask & FAN_OPEN_PERM) != 0) {
          if (wanted)
            held_ = e->fd;
          else
            answer(e->fd);
        }
        if (e->fd >= 0 && e->fd != held_) ::close(e->fd);
      }
      if (found) return true;
    }
    return false;
  }
  // Lets the held opening go on.
  void allow() {
    if (held_ < 0) return;
    answer(held_);
    ::close(std::exchange(held_, -1));
  }
  // Stops watching: every opening, held or to come, goes on.
  void close() {
    allow();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  explicit OpenGate(int fd) : fd_(fd) {}
  void answer(int event_fd) {
    const fanotify_response r{event_fd, FAN_ALLOW};
    (void)!::write(fd_, &r, sizeof r);
  }
  int fd_ = -1;
  int held_ = -1;
};

// The file is read for its hash with the engine's mutex free, and the read ends while
// another thread holds the mutex. The hash is kept only when the size and time measured
// again under the mutex are those of the read: the file is changed after the read, before
// the batch can take the mutex.
TEST_F(TidyTrashTest, FilesAreHashedOutsideTheMutexAndAHashOfAChangedFileIsDropped) {
  const std::string content = "the content that was hashed";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool hash_kept;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"grown", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "!"; }, false},
      {"touched", [](const fs::path& f) { vellumark::testing::set_mtime(f, 1'700'000'001); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = w.file(w.downloads / (std::string(c.name) + ".bin"), content, 1'700'000'000);
    auto gate = OpenGate::watch(file);
    if (!gate) GTEST_SKIP() << "fanotify is not available here";
    auto pending = w.start("tidy_trash", files_json({file}));
    ASSERT_TRUE(gate->wait_for(FAN_OPEN_PERM)) << "the file was never opened";
    auto engine = w.state().engine->try_lock_for(std::chrono::seconds(5));
    ASSERT_TRUE(engine) << "the engine's mutex is held while the file is opened for its hash";
    gate->allow();
    ASSERT_TRUE(gate->wait_for(FAN_CLOSE_NOWRITE)) << "the hash was not read";
    gate->close();
    c.change(file);
    engine.reset();

    auto reply = pending.wait();
    ASSERT_TRUE(reply.ok) << reply.json;
    ASSERT_EQ(reply.value["done"], 1);
    EXPECT_EQ(w.action_text(reply.value["action_ids"][0], "hash"),
              c.hash_kept ? hex_lower(sha256(content)) : "(null)");
  }
}

TEST_F(TidyTrashTest, WhatTheTrashRefusesStaysWithoutAnUndoRow) {
  auto shm = vellumark::testing::temp_dir_on_other_file_system(w.home);
  if (!shm) GTEST_SKIP() << "no second file system here";
  {
    std::lock_guard lock(w.folders.mutex);
    w.folders.folders.downloads = shm->path();
  }
  const auto refused = w.file(shm->path() / "on-shm.bin", "shm");
  const auto fine = w.file(w.desktop / "fine.bin", "fine");
  auto reply = trash({refused, fine});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(reply.value["bytes"], 4);
  ASSERT_EQ(reply.value["skipped"].size(), 1u);
  EXPECT_TRUE(reply.value["skipped"][0].get<std::string>().starts_with("on-shm.bin: "))
      << reply.value["skipped"][0];
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 1);
  EXPECT_EQ(
      w.count("SELECT count(*) FROM tidy_actions WHERE old_path = '" + path_text(refused) + "'"),
      0);
}

TEST_F(TidyTrashTest, NothingAndFailures) {
  auto empty = trash({});
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_TRUE(std::regex_match(empty.json, std::regex(R"(\{"group_id":"trash-[0-9a-f]{32}",)"
                                                      R"("done":0,"skipped":\[\],)"
                                                      R"("action_ids":\[\],"bytes":0\})")));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 0);
  // An undo row that cannot be written stops the batch before its file moves.
  const auto file = w.file(w.downloads / "keep.bin");
  w.sql(
      "CREATE TEMP TRIGGER full BEFORE INSERT ON tidy_actions BEGIN "
      "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  auto failed = trash({file});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text(), "database or disk is full (code 1811)");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(w.trashed("keep.bin"));
}

}  // namespace
}  // namespace vellumark::app
