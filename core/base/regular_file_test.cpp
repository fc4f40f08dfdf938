/*
 * Runs read_regular_file with a limit of 10 bytes over a table of path kinds, checking which give
 * their contents and which give none.
 */
#include "core/base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(RegularFile, ReadsOnlySmallRegularFilesWithoutBlocking) {
  TempDir dir;
  testing::write_file(dir / "small.txt", "hello");
  testing::write_file(dir / "empty.txt", "");
  // One byte over the limit.
  testing::write_file(dir / "large.txt", std::string(11, 'x'));
  fs::create_symlink(dir / "small.txt", dir / "link.txt");
  // Nothing opens the pipe for writing, so a blocking open would hang the test here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"small.txt", "hello"},  {"empty.txt", ""},          {"link.txt", "hello"},
      {"large.txt", std::nullopt}, {"pipe", std::nullopt}, {"folder", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_regular_file(dir / c.name, 10), c.bytes) << c.name;
  // A device reports size 0, which is within the limit, so its type has to rule it out.
  EXPECT_EQ(read_regular_file("/dev/zero", 10), std::nullopt);
}

}  // namespace
}  // namespace vellumark
