/*
 * Measures the reserve by its allocated blocks: one test covers making it, repeating the call,
 * nested release and a folder without a reserve, the other a small mounted file system that is
 * nearly full.
 */
#include "core/store/space_reserve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The bytes the disk has given the file, not its length.
std::uint64_t held(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

TEST(SpaceReserve, IsMadeOnceAndGivenBackWhileADeletionRuns) {
  TempDir data;
  const fs::path reserve = data.path() / kSpaceReserveName;
  EXPECT_EQ(keep_space_reserve(data.path()), kSpaceReserveBytes);
  EXPECT_EQ(held(reserve), kSpaceReserveBytes);
  EXPECT_EQ(keep_space_reserve(data.path()), kSpaceReserveBytes) << "made once";
  {
    const RoomToForget room(data.path());
    EXPECT_FALSE(fs::exists(reserve));
    const RoomToForget inner(data.path());  // a compaction inside a deletion
  }
  EXPECT_EQ(held(reserve), kSpaceReserveBytes);

  TempDir without;
  { const RoomToForget room(without.path()); }
  EXPECT_FALSE(fs::exists(without.path() / kSpaceReserveName)) << "only a kept reserve comes back";
}

TEST(SpaceReserve, ANearlyFullDiskKeepsWhatFitsAndTheRestLater) {
  auto disk = testing::SmallFileSystem::mount(kSpaceReserveBytes + (8u << 20));
  if (!disk) GTEST_SKIP() << "no file system can be mounted here";
  const fs::path filler = disk->path() / "filler";
  testing::fill_file_system(filler);
  // Gives back 16 MiB, a third of 48 MiB: on a disk otherwise full, requests for 48 and 24 MiB
  // fail and 12 MiB is the first that can fit.
  fs::resize_file(filler, fs::file_size(filler) - (kSpaceReserveBytes / 3));
  const std::uint64_t part = keep_space_reserve(disk->path());
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, kSpaceReserveBytes);
  EXPECT_EQ(held(disk->path() / kSpaceReserveName), part);
  // The partial file must still exist here: its successful unlink is what makes the destructor
  // below ask for the full size again.
  fs::remove(filler);
  { const RoomToForget room(disk->path()); }
  EXPECT_EQ(held(disk->path() / kSpaceReserveName), kSpaceReserveBytes);
}

}  // namespace
}  // namespace vellumark
