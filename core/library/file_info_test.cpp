#include "core/library/file_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::TestStore;

FileInfo described(int i) {
  FileInfo info;
  info.path = "/home/u/Documents/file " + std::to_string(i) + ".pdf";
  info.event_id = i + 1;
  info.name = "file " + std::to_string(i) + ".pdf";
  info.ext = "pdf";
  if (i % 3 != 0) {
    info.category = i % 3 == 1 ? "invoices" : "documents";
    info.confidence = 0.5 + i % 7 / 20.0;
  } else {
    info.confidence = 0.9;  // not stored without a category
  }
  info.size = 100 + i;
  info.mtime = 1'760'000'000 + i;
  if (i % 4 == 0) info.host = "mail.example.com";
  info.has_text = i % 2 == 0;
  if (i % 5 == 0) info.sensitive = "Shows a card number";
  info.scanned_ms = 1'760'000'000'000 + i;
  return info;
}

std::vector<std::optional<FileInfo>> rows_of(TestStore& db, int count) {
  std::vector<std::optional<FileInfo>> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(read_file_info(db.store, described(i).path).value());
  return rows;
}

// Many rows at once are the rows written one by one, over more rows than one statement takes,
// over rows that exist already (whose host stays when the new row has none) and new ones.
TEST(FileInfoTest, ManyRowsAtOnceAreTheRowsWrittenOneByOne) {
  constexpr int kRows = 1'100;
  TestStore one_by_one, at_once;
  std::vector<FileInfo> first, second;
  for (int i = 0; i < kRows; ++i) {
    FileInfo info = described(i);
    if (i % 2 == 0) first.push_back(info);
    info.host = i % 8 == 0 ? std::optional<std::string>("drive.example.com") : std::nullopt;
    info.size += 1;
    second.push_back(info);
  }
  for (const auto* rows : {&first, &second}) {
    for (const FileInfo& info : *rows) ASSERT_TRUE(upsert_file_info(one_by_one.store, info));
    ASSERT_TRUE(upsert_file_infos(at_once.store, *rows));
  }
  const auto expected = rows_of(one_by_one, kRows);
  EXPECT_EQ(rows_of(at_once, kRows), expected);
  EXPECT_EQ(expected[4]->host, "mail.example.com");  // kept: the new row had none
  EXPECT_EQ(expected[8]->host, "drive.example.com");
  EXPECT_FALSE(expected[3]->confidence);
  // The index of paths the rows feed holds each path once.
  for (TestStore* db : {&one_by_one, &at_once})
    EXPECT_EQ(db->store.conn().query_int("SELECT count(*) FROM file_paths").value(), kRows);
}

TEST(FileInfoTest, ManyRowsFailTogether) {
  TestStore db;
  std::vector<FileInfo> rows;
  for (int i = 0; i < 700; ++i) rows.push_back(described(i));
  ASSERT_TRUE(upsert_file_infos(db.store, std::span(rows).first(10)));
  const auto before = rows_of(db, 700);
  // A row of the second statement is refused: the first statement's rows are undone too.
  ASSERT_TRUE(db.store.conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_info WHEN new.path LIKE '%file 650.pdf' "
      "BEGIN SELECT RAISE(ABORT, 'disk said no'); END;"));
  for (FileInfo& info : rows) info.size += 1;
  EXPECT_FALSE(upsert_file_infos(db.store, rows));
  EXPECT_EQ(rows_of(db, 700), before);
}

// Rows written a few at a time leave the paths' index in many pieces, which no write merges
// any more: the merging steps find work, then none, and the index still finds every path.
TEST(FileInfoTest, PathsIndexMergesInStepsAndStillFindsEveryPath) {
  TestStore db;
  constexpr int kRows = 120;
  for (int i = 0; i < kRows; i += 4) {
    std::vector<FileInfo> rows;
    for (int k = i; k < i + 4; ++k) rows.push_back(described(k));
    ASSERT_TRUE(upsert_file_infos(db.store, rows));  // one transaction each: one piece each
  }
  int steps = 0;
  while (merge_file_paths_index(db.store, 4) && steps < 1000) ++steps;
  EXPECT_GT(steps, 0);
  EXPECT_LT(steps, 1000) << "merging never ends";
  EXPECT_FALSE(merge_file_paths_index(db.store, 4));
  for (int i : {0, 7, 61, kRows - 1}) {
    auto found = db.store.conn().query_int(
        "SELECT count(*) FROM file_paths_fts WHERE file_paths_fts MATCH ?1",
        "\"file " + std::to_string(i) + ".pdf\"");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value_or(0), 1) << i;
  }
}

}  // namespace
}  // namespace vellumark
