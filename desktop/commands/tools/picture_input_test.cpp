/*
 * Checks which files read_picture takes, converts or refuses, and how ocr_picture hands a picture
 * to a recogniser. The pictures are encoded on the spot and saved under names that often
 * contradict their content. For the recognition, an Inspector stands in for the real recogniser
 * and notes the path, modes and bytes of the copy during the call. The test then compares those
 * notes and looks for leftovers in the scratch folders.
 */
#include "desktop/commands/tools/picture_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(ReadPicture, TheContentDecidesAndHeicIsDecodedInMemory) {
  TempDir dir;
  const vips::VImage quadrants = testing::quadrant_picture(64, 48);
  const std::string jpeg = testing::encode(quadrants, ".jpg");
  const std::string heic = testing::encode(quadrants, ".heic");
  write_file(dir / "photo.png", jpeg);  // a JPEG named .png
  write_file(dir / "IMG_1.HEIC", heic);
  write_file(dir / "IMG_2.heif", heic);
  write_file(dir / "garbage.heic", "not a picture at all");
  // These are GIF bytes. Under a .heic name they get as far as the loader check and the HEIC text,
  // while the same bytes as anim.gif are refused for their extension.
  write_file(dir / "png-inside.heic", testing::encode(quadrants, ".gif"));
  write_file(dir / "anim.gif", testing::encode(quadrants, ".gif"));
  write_file(dir / "notes.txt", "plain words");
  struct Case {
    const char* name;
    // No kind means that the read must fail with `refusal`.
    std::optional<PictureKind> kind;
    std::string refusal;
  } cases[] = {
      {"photo.png", PictureKind::Jpeg, ""},
      {"IMG_1.HEIC", PictureKind::Jpeg, ""},
      {"IMG_2.heif", PictureKind::Jpeg, ""},
      {"garbage.heic", std::nullopt, "That iPhone picture (HEIC) couldn't be opened."},
      {"png-inside.heic", std::nullopt, "That iPhone picture (HEIC) couldn't be opened."},
      {"anim.gif", std::nullopt, "\"anim.gif\" isn't a picture Vellumark can open."},
      {"notes.txt", std::nullopt, "\"notes.txt\" isn't a picture Vellumark can open."},
      {"missing.jpg", std::nullopt, "\"missing.jpg\" couldn't be opened."},
  };
  for (const Case& c : cases) {
    auto picture = read_picture(dir / c.name);
    if (c.kind) {
      ASSERT_TRUE(picture) << c.name << ": " << picture.error().message;
      EXPECT_EQ(picture->kind, *c.kind) << c.name;
      // The kind is worked out again from the bytes, so a HEIC photo must have become a JPEG and
      // not merely be labelled as one.
      EXPECT_EQ(picture_kind(picture->bytes), c.kind) << c.name;
    } else {
      ASSERT_FALSE(picture) << c.name;
      EXPECT_EQ(picture.error().message, c.refusal) << c.name;
    }
  }
  auto converted = read_picture(dir / "IMG_1.HEIC");
  ASSERT_TRUE(converted);
  // Size and corner colours are compared rather than exact samples, since the picture has been
  // through two lossy encodings.
  const vips::VImage decoded = testing::decode(converted->bytes);
  EXPECT_EQ(decoded.width(), 64);
  EXPECT_EQ(testing::corner_colour(decoded, 0), "red");
  EXPECT_EQ(testing::corner_colour(decoded, 3), "white");
}

// Looks at the copy it is given while it has it.
class Inspector final : public TextRecognizer {
 public:
  struct Seen {
    fs::path path;
    unsigned file_mode = 0;
    unsigned folder_mode = 0;
    std::string bytes;
  };
  std::expected<std::vector<TextObservation>, RecognitionFailure> recognize(
      const std::string& path, const TextRecognitionRequest&) const override {
    // All of this has to be noted during the call, because the copy is gone once ocr_picture
    // returns.
    Seen seen{path};
    struct stat st;
    // lstat would show a link itself, not its target. The mask drops the file type and keeps the
    // permission bits.
    if (::lstat(path.c_str(), &st) == 0) seen.file_mode = st.st_mode & 07777;
    if (::lstat(fs::path(path).parent_path().c_str(), &st) == 0)
      seen.folder_mode = st.st_mode & 07777;
    seen.bytes = testing::read_file(path);
    // recognize is const, so the lock and the notes it changes are mutable.
    std::lock_guard lock(mutex);
    calls.push_back(seen);
    if (fail) return std::unexpected(RecognitionFailure::unreadable);
    return std::vector<TextObservation>{{TextCandidate{"words"}, {0.1, 0.7, 0.5, 0.2}}};
  }
  mutable std::mutex mutex;
  mutable std::vector<Seen> calls;
  bool fail = false;
};

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The recogniser reads a copy only it and this user can see, in a folder of its own that no
// other job shares, and nothing of it is left afterwards, whatever the recogniser answered.
TEST(OcrPicture, ReadsAPrivateCopyInAFolderOfItsOwnAndLeavesNothing) {
  TempDir runtime;
  TempDir data;
  const std::string jpeg = testing::encode(testing::quadrant_picture(16, 16), ".jpg");
  Inspector inspector;
  const std::vector<OcrLine> lines = ocr_picture(&inspector, jpeg, {runtime.path(), data.path()});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "words");
  // The observation's box starts 0.7 from the bottom and is 0.2 high, so its top is 1 - 0.7 - 0.2
  // = 0.1 from the top.
  EXPECT_FLOAT_EQ(lines[0].y, 0.1f) << "from the top";
  inspector.fail = true;
  // The PNG signature alone will do, as the Inspector decodes nothing. This call also takes the
  // failing path, which must clean up as well.
  EXPECT_TRUE(ocr_picture(&inspector, "\x89PNG\r\n\x1a\n", {runtime.path(), data.path()}).empty());
  ASSERT_EQ(inspector.calls.size(), 2u);
  const auto& first = inspector.calls[0];
  // The first parent is the private folder, the second the place it was made in.
  EXPECT_EQ(first.path.parent_path().parent_path(), runtime.path());
  EXPECT_EQ(first.path.extension(), ".jpg");
  EXPECT_EQ(inspector.calls[1].path.extension(), ".png");
  EXPECT_EQ(first.file_mode, 0600u);
  EXPECT_EQ(first.folder_mode, 0700u);
  EXPECT_EQ(first.bytes, jpeg);
  EXPECT_NE(first.path.parent_path(), inspector.calls[1].path.parent_path());
  // Checked after one success and one failure, so neither may leave its folder behind.
  EXPECT_EQ(entries(runtime.path()), 0u);

  // Without a runtime folder the copy goes under the data folder.
  inspector.fail = false;
  // An empty runtime path is skipped and is not taken as the current folder.
  EXPECT_EQ(ocr_picture(&inspector, jpeg, {"", data.path()}).size(), 1u);
  EXPECT_EQ(inspector.calls.back().path.parent_path().parent_path(), data.path());
  EXPECT_EQ(entries(data.path()), 0u);
  // Nowhere to put it, or no recogniser: no lines.
  EXPECT_TRUE(ocr_picture(&inspector, jpeg, {"/nonexistent", ""}).empty());
  // Without a recogniser the call returns before any copy is made.
  EXPECT_TRUE(ocr_picture(nullptr, jpeg, {runtime.path(), data.path()}).empty());
}

}  // namespace
}  // namespace vellumark::app
