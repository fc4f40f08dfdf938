/*
 * Runs the statx reader on a file, a link, a folder and a missing path in a temporary folder, with
 * a modification time set by hand so that the expected value is exact.
 */
#include "desktop/platform/linux/file_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

using vellumark::testing::TempDir;
using vellumark::testing::write_file;

TEST(FileStatus, GivesTypeSizeAndTimesWithoutFollowingLinks) {
  TempDir dir;
  const auto file = dir / "old.txt";
  write_file(file, "twelve bytes");
  // Modified two years ago; born now.
  const std::int64_t two_years_ago =
      system_now().time_since_epoch().count() / 1000 - 2 * 365 * 86400;
  // The first entry is the access time, the second the modification time; its 500,000,000 ns must
  // come back as 500 ms.
  const timespec times[2] = {{two_years_ago, 0}, {two_years_ago, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::filesystem::create_symlink(file, dir / "link");
  std::filesystem::create_directory(dir / "folder");

  StatxFileStatus reader;
  auto status = reader.status(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, EntryType::regular);
  EXPECT_EQ(status->size, 12u);
  ASSERT_TRUE(status->modified);
  EXPECT_EQ(to_ms(*status->modified), two_years_ago * 1000 + 500);
  // Not every file system keeps a birth time. Where there is one, utimensat has not moved it, so
  // it is later than the modification.
  if (status->born) {
    EXPECT_GT(*status->born, *status->modified);
  }

  // The link points to a regular file, so following it would give `regular`.
  EXPECT_EQ(reader.status(dir / "link")->type, EntryType::symlink);
  EXPECT_EQ(reader.status(dir / "folder")->type, EntryType::directory);
  EXPECT_EQ(reader.status(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vellumark::app
