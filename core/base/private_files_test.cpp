/*
 * Checks the modes, refusals and leftovers of the private folder and file functions against a real
 * file system. Each test works in its own TempDir and compares modes as lstat reports them. Calls
 * whose resulting mode matters run under a chosen umask, so that the outcome does not depend on
 * the one the tests were started with.
 */
#include "core/base/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// lstat reports on a link itself, not on its target. A path that cannot be inspected gives 0,
// which matches none of the modes expected here.
unsigned mode_of(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Runs `body` with the most permissive umask, then puts the old one back.
template <typename F>
void with_open_umask(F body) {
  // With a umask of 0 nothing is masked away, so a mode of 0700 or 0600 must come from the code
  // under test. An ASSERT that fails inside a lambda body leaves only that lambda, so the old mask
  // is still put back.
  const mode_t old = ::umask(0);
  body();
  ::umask(old);
}

TEST(CreatePrivateDirs, EveryFolderItMakesIsTheUsersAlone) {
  TempDir dir;
  fs::create_directories(dir / "kept");
  fs::permissions(dir / "kept", fs::perms(0755));
  with_open_umask([&] { ASSERT_TRUE(create_private_dirs(dir / "kept" / "a" / "b")); });
  EXPECT_EQ(mode_of(dir / "kept" / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "kept" / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(dir / "kept"), 0755u) << "an existing folder is not changed";
  EXPECT_TRUE(create_private_dirs(dir / "kept" / "a" / "b")) << "again: nothing to do";

  testing::write_file(dir / "file", "x");
  // stat fails on "file/sub", so the walk upwards notes it as missing and goes on to "file", which
  // exists but is no folder. The call fails there, before any mkdir.
  auto blocked = create_private_dirs(dir / "file" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(to_string(blocked.error()).find("is not a folder"), std::string::npos);
}

TEST(CreatePrivateDirsBelow, MakesOnlyWhatLiesBelowAFolderThatIsThere) {
  TempDir dir;
  const fs::path base = dir / "data";
  fs::create_directories(base);
  fs::permissions(base, fs::perms(0755));
  with_open_umask([&] { ASSERT_TRUE(create_private_dirs_below(base, base / "a" / "b")); });
  EXPECT_EQ(mode_of(base / "a"), 0700u);
  EXPECT_EQ(mode_of(base / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(base), 0755u) << "the base is not changed";
  EXPECT_TRUE(create_private_dirs_below(base, base / "a" / "b")) << "again: nothing to do";
  // The relative path is then ".", a part the loop skips.
  EXPECT_TRUE(create_private_dirs_below(base, base)) << "the base alone: it is there";

  // The refusals come from different checks. "file" and "file/sub" fail when mkdir finds a plain
  // file in the way. The paths leading to "beside" hold a ".." once taken relative to the base,
  // even the one that first enters "a". A relative path has no relation to an absolute base and
  // gives an empty result.
  testing::write_file(base / "file", "x");
  for (const fs::path& refused :
       {base / "file", base / "file" / "sub", dir / "beside", base / ".." / "beside",
        base / "a" / ".." / ".." / "beside", fs::path("data") / "a"})
    EXPECT_FALSE(create_private_dirs_below(base, refused)) << refused;
  EXPECT_FALSE(fs::exists(dir / "beside"));

  // A base that went meanwhile is not made again, nor anything in it.
  fs::remove_all(base);
  // The base is inspected before any mkdir, so the error names the base and not the first folder
  // below it.
  auto gone = create_private_dirs_below(base, base / "a" / "b");
  ASSERT_FALSE(gone);
  EXPECT_NE(to_string(gone.error()).find(base.string()), std::string::npos)
      << to_string(gone.error());
  EXPECT_FALSE(fs::exists(base));
}

TEST(EnsurePrivateDir, CreatesOrNarrowsAFolderButLeavesALinkAlone) {
  TempDir dir;
  with_open_umask([&] { ASSERT_TRUE(ensure_private_dir(dir / "new")); });
  EXPECT_EQ(mode_of(dir / "new"), 0700u);

  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms(0777));
  // The folder exists, so mkdir fails with EEXIST; the group and other bits of 0777 then lead to
  // the chmod.
  ASSERT_TRUE(ensure_private_dir(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);

  fs::create_directories(dir / "elsewhere");
  fs::permissions(dir / "elsewhere", fs::perms(0755));
  fs::create_directory_symlink(dir / "elsewhere", dir / "link");
  // chmod follows links: without the early return for a link, "elsewhere" would be narrowed to
  // 0700.
  ASSERT_TRUE(ensure_private_dir(dir / "link"));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0755u);

  testing::write_file(dir / "plain", "x");
  // Two different failures: a plain file in the way, and a missing parent, which mkdir does not
  // create.
  EXPECT_FALSE(ensure_private_dir(dir / "plain"));
  EXPECT_FALSE(ensure_private_dir(dir / "missing" / "child"));
}

TEST(WritePrivateFile, WritesWholeFilesOfModeSixHundredAndReplacesOldOnes) {
  TempDir dir;
  with_open_umask([&] { ASSERT_TRUE(write_private_file(dir / "t.jpg", "first")); });
  EXPECT_EQ(testing::read_file(dir / "t.jpg"), "first");
  EXPECT_EQ(mode_of(dir / "t.jpg"), 0600u);

  // 3 << 20 is 3,145,728 bytes. write() may take fewer bytes than asked, so the whole content has
  // to be compared, not just the result.
  const std::string big(3 << 20, 'z');
  ASSERT_TRUE(write_private_file(dir / "t.jpg", big));
  EXPECT_EQ(testing::read_file(dir / "t.jpg"), big);
  ASSERT_TRUE(write_private_file(dir / "empty", ""));
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);

  // "t.jpg" and "empty" make two. The iterator lists dot files as well, so a leftover
  // ".vellumark-" file would make it three.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

TEST(WritePrivateFile, FailsWithoutTouchingTheDestinationOrLeavingATemporaryFile) {
  TempDir dir;
  // The destination is a folder: the rename fails after the temporary file was written.
  fs::create_directories(dir / "taken" / "inside");
  auto result = write_private_file(dir / "taken", "data");
  ASSERT_FALSE(result);
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 0u);

  // Here the temporary file itself cannot be created, as it belongs in the missing folder.
  EXPECT_FALSE(write_private_file(dir / "no-such-folder" / "x", "data"));
}

TEST(WritePrivateFile, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
  TempDir dir;
  testing::write_file(dir / "target", "someone else's file");
  fs::create_symlink(dir / "target", dir / "thumb.jpg");
  // Opening "thumb.jpg" for writing would go through the link and overwrite "target"; a rename
  // replaces the link's own entry.
  ASSERT_TRUE(write_private_file(dir / "thumb.jpg", "thumbnail"));
  EXPECT_EQ(testing::read_file(dir / "target"), "someone else's file");
  EXPECT_FALSE(fs::is_symlink(dir / "thumb.jpg"));
  EXPECT_EQ(testing::read_file(dir / "thumb.jpg"), "thumbnail");
}

// A file the user saves gets the mode any new file of theirs gets; the replacing is the
// same as for a private file (the link and the failure cases above).
TEST(ReplaceFile, GivesTheUsersUsualModeAndReplacesWhatWasThere) {
  TempDir dir;
  testing::write_file(dir / "target", "someone else's file");
  fs::create_symlink(dir / "target", dir / "recap.png");
  // 0666 & ~027 = 0640, the mode expected below. The mask is put back before the first ASSERT, so
  // a failure cannot leave it set for later tests.
  const mode_t old = ::umask(027);
  auto saved = replace_file(dir / "recap.png", "picture");
  ::umask(old);
  ASSERT_TRUE(saved) << to_string(saved.error());
  EXPECT_EQ(mode_of(dir / "recap.png"), 0640u);
  EXPECT_EQ(testing::read_file(dir / "recap.png"), "picture");
  EXPECT_EQ(testing::read_file(dir / "target"), "someone else's file");
  ASSERT_TRUE(replace_file(dir / "recap.png", "again"));
  EXPECT_EQ(testing::read_file(dir / "recap.png"), "again");
  // This counts all entries, not just regular files: "target" and "recap.png", with no temporary
  // file after two saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace vellumark
