#include "core/tidy/content_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/library/file_info.h"
#include "core/testing/test_store.h"
#include "core/tidy/file_ops.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::write_file;

constexpr std::string_view kAbc =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kXyz =
    "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";

class ContentHashTest : public ::testing::Test {
 protected:
  std::optional<std::string> cached(const fs::path& path) {
    auto stmt = t.store.conn().prepare("SELECT hash FROM file_info WHERE path = ?1");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, path.string()));
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    return stmt->optional_text(0);
  }
  testing::TestStore t;
};

TEST_F(ContentHashTest, HashesTheContentAndCachesItWithSizeAndTime) {
  const fs::path file = t.dir / "a.txt";
  write_file(file, "abc");
  set_mtime(file, 1'700'000'000);
  ASSERT_TRUE(upsert_file_info(t.store, {.path = file.string(), .event_id = 1, .name = "a.txt"}));

  EXPECT_EQ(content_hash(t.store, file, 3).value(), kAbc);
  EXPECT_EQ(cached(file), std::string(kAbc));

  // Same size and time: the cache answers without reading the file.
  write_file(file, "xyz");
  set_mtime(file, 1'700'000'000);
  EXPECT_EQ(content_hash(t.store, file, 3).value(), kAbc);

  // A new time makes it read the file again.
  set_mtime(file, 1'700'000'100);
  EXPECT_EQ(content_hash(t.store, file, 3).value(), kXyz);
  EXPECT_EQ(cached(file), std::string(kXyz));

  // So does another size than the one cached.
  write_file(file, "abc");
  set_mtime(file, 1'700'000'100);
  EXPECT_EQ(content_hash(t.store, file, 4).value(), kAbc);
}

TEST_F(ContentHashTest, AFileWithoutARowIsHashedButNotCached) {
  const fs::path file = t.dir / "loose.txt";
  write_file(file, "abc");
  EXPECT_EQ(content_hash(t.store, file, 3).value(), kAbc);
  auto rows = t.store.conn().query_int("SELECT count(*) FROM file_info");
  EXPECT_EQ(rows.value(), 0);
}

TEST_F(ContentHashTest, HashesLargeFilesAcrossManyReads) {
  const fs::path file = t.dir / "big.bin";
  write_file(file, std::string(262'144 * 2 + 7, 'a'));
  // sha256 of 524,295 'a' bytes, computed independently.
  EXPECT_EQ(content_hash(t.store, file, 524'295).value(),
            "d5d65df30dd3dca08f248c1538e57660916bc9dbd3cfbfa769afe0baaf5b7978");
}

TEST_F(ContentHashTest, UnreadableFilesFailWithTheirReason) {
  auto missing = content_hash(t.store, t.dir / "missing.txt", 0);
  ASSERT_FALSE(missing);
  EXPECT_NE(to_string(missing.error()).find("missing.txt"), std::string::npos);
  fs::create_directories(t.dir / "folder");
  EXPECT_FALSE(content_hash(t.store, t.dir / "folder", 0));
}

TEST_F(ContentHashTest, OnlyRegularFilesAreRead) {
  // A path that turned into a device or a pipe since it was checked: reading it could never
  // end (a link to /dev/zero) or never begin (a pipe without a writer), with the engine's
  // mutex held throughout.
  ASSERT_EQ(::symlink("/dev/null", (t.dir / "device.bin").c_str()), 0);
  auto device = content_hash(t.store, t.dir / "device.bin", 0);
  ASSERT_FALSE(device) << "hashed a device: " << *device;
  EXPECT_NE(device.error().message.find("not a regular file"), std::string::npos)
      << device.error().message;

  ASSERT_EQ(::mkfifo((t.dir / "pipe.bin").c_str(), 0600), 0);
  auto pipe = content_hash(t.store, t.dir / "pipe.bin", 0);
  ASSERT_FALSE(pipe);
  EXPECT_NE(pipe.error().message.find("not a regular file"), std::string::npos)
      << pipe.error().message;
}

}  // namespace
}  // namespace vellumark
