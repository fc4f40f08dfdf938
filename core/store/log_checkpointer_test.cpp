#include "core/store/log_checkpointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/store/store_connection.h"
#include "core/testing/eventually.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::test_key;
using testing::TestStore;

// A log this small is crossed by one commit of the filler below (about 100 pages).
constexpr int kPages = 32;

void commit_filler(Store& store) {
  ASSERT_TRUE(
      store.conn().exec("CREATE TABLE IF NOT EXISTS filler(b BLOB);"
                        "INSERT INTO filler VALUES (randomblob(400000));"));
}

// Only a checkpoint makes the database file itself grow: the commits go to the log.
std::uintmax_t file_size(const TestStore& t) {
  return fs::file_size(t.store.db_path());
}

// Whether the file grows past `size`, waiting for the checkpointer's thread.
bool grows_past(const TestStore& t, std::uintmax_t size) {
  return testing::eventually([&] { return file_size(t) > size; });
}

TEST(LogCheckpointer, TheCommitLeavesTheCopyToItsThread) {
  TestStore t;
  LogCheckpointer checkpointer(t.store.db_path(), raw_key_text(test_key()), kPages);
  checkpointer.watch(t.store.conn());
  const std::uintmax_t before = file_size(t);
  {
    // Paused, the thread cannot copy: the file stays as it was after a commit past the size
    // (the pause holds the lock each copy takes; the look comes a moment later to give a
    // copy that did not take it the time to show).
    const auto paused = checkpointer.pause();
    commit_filler(t.store);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(file_size(t), before);
  }
  EXPECT_TRUE(grows_past(t, before));
  // What was copied reads back through the store's connection.
  EXPECT_EQ(t.store.conn().query_int("SELECT count(*) FROM filler")->value_or(-1), 1);
}

TEST(LogCheckpointer, WithoutItsConnectionEachCommitCopiesTheLogItself) {
  TestStore t;
  // A key that does not open the file: the thread cannot have its connection.
  LogCheckpointer checkpointer(t.store.db_path(), raw_key_text(std::string(32, '\x01')), kPages);
  checkpointer.watch(t.store.conn());
  const std::uintmax_t before = file_size(t);
  // The first commit past the size finds out; a later one copies the log on the spot.
  EXPECT_TRUE(testing::eventually([&] {
    commit_filler(t.store);
    return file_size(t) > before;
  }));
  EXPECT_TRUE(t.store.conn().exec("SELECT count(*) FROM filler"));
}

TEST(LogCheckpointer, APausedLogTruncatesEvenWhileCommitsAskForCopies) {
  TestStore t;
  LogCheckpointer checkpointer(t.store.db_path(), raw_key_text(test_key()), kPages);
  checkpointer.watch(t.store.conn());
  for (int i = 0; i < 5; ++i) commit_filler(t.store);
  const auto paused = checkpointer.pause();
  // busy, log pages, pages copied: 0, 0, 0 once the log is truncated.
  auto stmt = t.store.conn().prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->int64(0), 0);
  EXPECT_EQ(fs::file_size(fs::path(t.store.db_path().string() + "-wal")), 0u);
}

}  // namespace
}  // namespace vellumark
