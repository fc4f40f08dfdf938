// Moving files to the real (temporary) freedesktop Trash, called as the page calls it.
#include "desktop/commands/tidy/tidy_trash.h"

#include <gtest/gtest.h>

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
