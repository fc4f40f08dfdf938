/*
 * Runs move_file and the small path and stat helpers against real files in temporary directories.
 * A move inside one directory ends at the first rename, so the copying code is reached by putting
 * the target on a second file system or by taking the source from /proc. Tests that need a second
 * file system skip when the machine offers none. The failure tests then look at the disk as well
 * as the result: nothing new stands at the target, and a source that existed is still there.
 */
#include "core/tidy/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;

TEST(FileFacts, SizeAndTimeFollowLinksAndAreZeroWhenUnreadable) {
  TempDir dir;
  write_file(dir / "a.txt", "12345");
  set_mtime(dir / "a.txt", 1'700'000'000);
  ASSERT_EQ(::symlink((dir / "a.txt").c_str(), (dir / "link").c_str()), 0);
  // stat follows the link, so this is the 5 bytes of a.txt and not the length of the path stored
  // in the link.
  EXPECT_EQ(vellumark::file_size(dir / "link"), 5u);
  EXPECT_EQ(file_mtime_secs(dir / "link"), 1'700'000'000);
  EXPECT_EQ(vellumark::file_size(dir / "missing"), 0u);
  EXPECT_EQ(file_mtime_secs(dir / "missing"), 0);
}

TEST(Containment, ComparesWholeComponents) {
  EXPECT_TRUE(at_or_inside("/home/me/Downloads", "/home/me/Downloads"));
  EXPECT_TRUE(at_or_inside("/home/me/Downloads/", "/home/me/Downloads"));
  EXPECT_TRUE(at_or_inside("/home/me/Downloads/a/b", "/home/me/Downloads/"));
  // A plain text prefix test would accept Downloads2; comparing component by component does not.
  EXPECT_FALSE(at_or_inside("/home/me/Downloads2/a", "/home/me/Downloads"));
  // The ".." is found while walking the components, so the answer is false before path_is_within
  // is asked.
  EXPECT_FALSE(at_or_inside("/home/me/Downloads/../etc", "/home/me/Downloads"));
  EXPECT_FALSE(at_or_inside("/home/me", "/home/me/Downloads"));
  EXPECT_TRUE(at_or_inside("/anything", "/"));
  EXPECT_FALSE(at_or_inside("/anything", ""));
}

TEST(FileNameText, IsTheTextOfTheLastComponent) {
  // The byte 0xe9 alone is not valid UTF-8, so the text cannot be the raw name. Going back through
  // path_from_text must still give the same bytes.
  EXPECT_EQ(path_from_text(file_name_text("/tmp/caf\xe9.txt")), fs::path("caf\xe9.txt"));
  EXPECT_EQ(file_name_text("/tmp/a/"), "");
  EXPECT_EQ(file_name_text("/tmp/a/b.pdf"), "b.pdf");
}

class MoveFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(MoveFileTest, RenamesWithinOneFileSystem) {
  write_file(dir / "a.txt", "hello");
  // The size plays no part here: a rename that succeeds returns before expected_size is looked at.
  ASSERT_TRUE(move_file(dir / "a.txt", dir / "b.txt", 5));
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(read_file(dir / "b.txt"), "hello");
}

TEST_F(MoveFileTest, NeverReplacesATakenName) {
  write_file(dir / "a.txt", "mine");
  write_file(dir / "b.txt", "theirs");
  auto moved = move_file(dir / "a.txt", dir / "b.txt", 4);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "“b.txt” is already taken");
  EXPECT_EQ(read_file(dir / "a.txt"), "mine");
  EXPECT_EQ(read_file(dir / "b.txt"), "theirs");
}

TEST_F(MoveFileTest, CopiesAcrossFileSystemsKeepingTimesAndPermissions) {
  auto other = testing::temp_dir_on_other_file_system(dir.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  // The copy buffer holds 262,144 bytes, so one full read leaves 37,856 bytes for the next.
  write_file(dir / "a.bin", std::string(300'000, 'z'));  // more than one read
  ::chmod((dir / "a.bin").c_str(), 0640);
  set_mtime(dir / "a.bin", 1'600'000'000);
  ASSERT_TRUE(move_file(dir / "a.bin", *other / "a.bin", 300'000));
  EXPECT_FALSE(fs::exists(dir / "a.bin"));
  EXPECT_EQ(read_file(*other / "a.bin"), std::string(300'000, 'z'));
  EXPECT_EQ(file_mtime_secs(*other / "a.bin"), 1'600'000'000);
  struct stat st {};
  ASSERT_EQ(::stat((*other / "a.bin").c_str(), &st), 0);
  // The copy is created with mode 0600, so 0640 can only come from the fchmod after the data is
  // written.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(MoveFileTest, ACopyOfTheWrongSizeLeavesTheOriginal) {
  auto other = testing::temp_dir_on_other_file_system(dir.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  write_file(dir / "a.txt", "grown since it was measured");
  // The content is 27 bytes long and 5 are expected. The count is compared before the copy takes
  // its final name, so only the hidden file has to be deleted.
  auto moved = move_file(dir / "a.txt", *other / "a.txt", 5);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "copy was incomplete");
  EXPECT_EQ(read_file(dir / "a.txt"), "grown since it was measured");
  EXPECT_FALSE(fs::exists(*other / "a.txt"));
  EXPECT_TRUE(fs::is_empty(other->path())) << "no partial copy is left either";
}

// A copy is written under a hidden name and takes the file's name only once whole, so a move
// cut short never leaves a partial file under that name; one left by an earlier move cut
// short gives way.
TEST_F(MoveFileTest, ACopyTakesTheNameOnlyWhenWhole) {
  auto other = testing::temp_dir_on_other_file_system(dir.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  const fs::path partial = partial_copy_path(*other / "report.pdf");
  EXPECT_EQ(partial.parent_path(), other->path());
  EXPECT_TRUE(partial.filename().string().starts_with("."));
  EXPECT_NE(partial, partial_copy_path(*other / "report (2).pdf"));
  // The copy is opened with O_EXCL, so this leftover would make it fail if move_file did not
  // unlink the hidden name first.
  write_file(partial, "half a cop");
  write_file(dir / "report.pdf", "the whole report");
  ASSERT_TRUE(move_file(dir / "report.pdf", *other / "report.pdf", 16));
  EXPECT_EQ(read_file(*other / "report.pdf"), "the whole report");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(dir / "report.pdf"));
}

TEST_F(MoveFileTest, ACopyNeverReplacesATakenNameEither) {
  auto other = testing::temp_dir_on_other_file_system(dir.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  write_file(dir / "a.txt", "mine");
  write_file(*other / "a.txt", "theirs");
  EXPECT_FALSE(move_file(dir / "a.txt", *other / "a.txt", 4));
  EXPECT_EQ(read_file(dir / "a.txt"), "mine");
  EXPECT_EQ(read_file(*other / "a.txt"), "theirs");
}

TEST_F(MoveFileTest, APipeIsNeverCopied) {
  // A pipe without a writer would block the copy's open for ever.
  auto other = testing::temp_dir_on_other_file_system(dir.path());
  if (!other) GTEST_SKIP() << "no second file system here";
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // The size 0 matters: reading a pipe that has no writer ends at once with 0 bytes, which would
  // pass the byte count. Only the check for a regular file refuses it.
  auto moved = move_file(dir / "pipe", *other / "pipe", 0);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "not a regular file");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(*other / "pipe")));
}

TEST_F(MoveFileTest, AFileThatReadsShorterThanItsSizeIsNotMoved) {
  // Kernel files claim one size and read another: a real short copy.
  const fs::path source = "/proc/version";
  if (!fs::exists(source)) GTEST_SKIP() << "no /proc here";
  // /proc is a file system of its own, so this reaches the copy without a second temporary
  // directory. Linux reports size 0 for this file, which makes the expected size 4096, more than
  // its text holds.
  auto moved = move_file(source, dir / "version", vellumark::file_size(source) + 4096);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "copy was incomplete");
  EXPECT_FALSE(fs::exists(dir / "version"));
  EXPECT_TRUE(fs::exists(source));
}

// The rename fails with ENOENT, which is not one of the errors that end the move or lead to
// linking. The target name is then found free, and the error comes from opening the source, before
// a copy is created.
TEST_F(MoveFileTest, AMissingSourceFailsWithAReason) {
  auto moved = move_file(dir / "gone.txt", dir / "b.txt", 0);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("No such file"), std::string::npos) << moved.error().message;
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

}  // namespace
}  // namespace vellumark
