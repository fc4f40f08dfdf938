/*
 * Runs make_thumbnail on pictures built in memory and checks what it leaves on disk: size,
 * encoding, orientation, colours, permissions and what stays after a failure. The fixture gives
 * each test its own temporary folder. Sources go into `in` below it and thumbnails into another
 * folder, so a listing of the output folder holds no sources. Most checks decode the finished
 * thumbnail again, while the quality test reads the JPEG's segments directly. The failure tests
 * look at the folder as well as the result, since an error must leave neither a new thumbnail nor
 * a temporary file.
 */
#include "desktop/thumbnails/thumbnail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/testing/pictures.h"
#include "core/testing/progressive_jpeg.h"
#include "core/testing/temp_dir.h"
#include "core/tools/jpeg_segments.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
namespace t = vellumark::testing;

// Gives 0 for a path that cannot be read, so a missing file fails a comparison with 0600 or 0700
// instead of passing by accident. The mask drops the file-type bits that st_mode also carries.
unsigned mode_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// No file of ours but the named ones is in the folder (no temporary file is left behind).
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives its entries in no set order, so they are sorted before a test
  // compares them with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

class Thumbnail : public ::testing::Test {
 protected:
  // Returns the path it wrote to, so that a source can be made inside the call to make_thumbnail.
  fs::path put(const std::string& name, const std::string& bytes) {
    t::write_file(dir_ / "in" / name, bytes);
    return dir_ / "in" / name;
  }
  vips::VImage made(const fs::path& thumb) { return t::decode(t::read_file(thumb)); }
  t::TempDir dir_;
};

TEST_F(Thumbnail, FitsThe720BoxOnOneSideEnlargingSmallPictures) {
  struct Case {
    int width, height;
    std::string format;
    int thumb_w, thumb_h;
  };
  // The side that touches the box fixes the scale, and the other is rounded and kept at 1 or more.
  // 333 × 777 scales by 720 / 777, which makes the width 308.57, so 309. 721 × 1000 gives 519.12,
  // so 519. 1 × 5000 would give 0.14 and is raised to 1.
  const std::vector<Case> cases = {
      {100, 50, ".png", 720, 360},   {3000, 1500, ".png", 720, 360}, {1000, 4000, ".png", 180, 720},
      {1, 5000, ".png", 1, 720},     {5000, 1, ".bmp", 720, 1},      {6000, 4000, ".jpg", 720, 480},
      {721, 1000, ".jpg", 519, 720}, {720, 720, ".tif", 720, 720},   {333, 777, ".gif", 309, 720},
      {640, 480, ".webp", 720, 540},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + c.format;
    const fs::path source = put(name, t::encode(t::quadrant_picture(c.width, c.height), c.format));
    const fs::path thumb = dir_ / "thumbs" / (name + ".jpg");
    auto made_ok = make_thumbnail(source, thumb);
    ASSERT_TRUE(made_ok) << name << ": " << to_string(made_ok.error());
    const vips::VImage image = made(thumb);
    EXPECT_EQ(image.width(), c.thumb_w) << name;
    EXPECT_EQ(image.height(), c.thumb_h) << name;
    EXPECT_EQ(image.bands(), 3) << name;
    // A thumbnail one pixel wide or high has no separate corners to sample, so its colour is not
    // checked.
    if (c.thumb_w > 8 && c.thumb_h > 8) {
      EXPECT_EQ(t::corner_colour(image, 0), "red") << name;
    }
  }
}

TEST_F(Thumbnail, IsABaselineJpegOfQuality75) {
  const fs::path source = put("shot.png", t::encode(t::quadrant_picture(1920, 1080), ".png"));
  const fs::path thumb = dir_ / "thumbs" / "1.jpg";
  ASSERT_TRUE(make_thumbnail(source, thumb));
  const std::string bytes = t::read_file(thumb);
  bool baseline = false;
  // Stays empty if no quantisation table is found, and an empty optional does not equal 8, so a
  // missing table fails the test too. In a table segment the marker takes two bytes, the length
  // two and the precision and table number one, which puts the first step at offset 5.
  std::optional<int> first_luma_step;
  for (const JpegSegment& s : jpeg_segments(bytes)) {
    // 0xC0 starts a baseline frame and 0xC2 a progressive one. The flag gathers over the segments
    // because the frame header comes after others.
    baseline |= s.marker == 0xC0;
    EXPECT_NE(s.marker, 0xC2);
    // The first quantisation table (luminance): at quality 75 the IJG scale is 50%, so the
    // DC step 16 of the standard table becomes (16 × 50 + 50) / 100 = 8.
    if (s.marker == 0xDB && !first_luma_step)
      first_luma_step = static_cast<unsigned char>(bytes[s.start + 5]);
  }
  EXPECT_TRUE(baseline);
  EXPECT_EQ(first_luma_step, 8);
}

// Orientation 6 means the stored picture has to be turned a quarter clockwise. 1600 × 1200 becomes
// 1200 × 1600 and then 540 × 720; without the turn it would be 720 × 540. The stored bottom left,
// blue, moves to the top left, and the red top left moves to the top right.
TEST_F(Thumbnail, TurnsThePictureUprightByItsExifOrientation) {
  const fs::path source =
      put("phone.jpg", t::jpeg_with_details(t::quadrant_picture(1600, 1200), {.orientation = 6}));
  const fs::path thumb = dir_ / "thumbs" / "2.jpg";
  ASSERT_TRUE(make_thumbnail(source, thumb));
  const vips::VImage image = made(thumb);
  EXPECT_EQ(image.width(), 540);
  EXPECT_EQ(image.height(), 720);
  EXPECT_EQ(t::corner_colour(image, 0), "blue");
  EXPECT_EQ(t::corner_colour(image, 1), "red");
}

TEST_F(Thumbnail, ConvertsEveryPixelFormatToEightBitRgb) {
  const vips::VImage rgb = t::quadrant_picture(200, 100);
  // Transparent everywhere, over a red that the thumbnail shows as it is.
  const vips::VImage clear_red =
      (vips::VImage::black(200, 100, vips::VImage::option()->set("bands", 3)) +
       std::vector<double>{255, 0, 0})
          .bandjoin(0)
          .cast(VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Multiplying by 257 spreads 8 bits over the full 16-bit range, as 255 × 257 = 65535. Band 2 is
  // blue, which is 0 in the red top-left quadrant, hence the black expected below. Band 0 is 255
  // there, so the grey JPEG expects white.
  const vips::VImage grey16 =
      (rgb.extract_band(2).cast(VIPS_FORMAT_USHORT) * 257)
          .cast(VIPS_FORMAT_USHORT)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<double> top_left;
  };
  const std::vector<Case> cases = {
      {"transparent.png", t::encode(clear_red, ".png"), {255, 0, 0}},
      {"grey16.png", t::encode(grey16, ".png"), {0, 0, 0}},
      {"grey.jpg", t::encode(rgb.extract_band(0), ".jpg"), {255, 255, 255}},
  };
  for (const Case& c : cases) {
    const fs::path thumb = dir_ / "thumbs" / (c.name + ".jpg");
    auto made_ok = make_thumbnail(put(c.name, c.bytes), thumb);
    ASSERT_TRUE(made_ok) << c.name << ": " << to_string(made_ok.error());
    vips::VImage image = made(thumb);
    // Stops the test here, because the loop below indexes three bands of the pixel.
    ASSERT_EQ(image.bands(), 3) << c.name;
    ASSERT_EQ(image.format(), VIPS_FORMAT_UCHAR) << c.name;
    // 200 × 100 is enlarged 3.6 times, so (20, 20) comes from about (5, 5) in the source, well
    // inside the top-left quadrant and away from the blurred edges. The tolerance of 12 allows for
    // JPEG loss.
    const std::vector<double> pixel = image.getpoint(20, 20);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], c.top_left[i], 12) << c.name << " " << i;
  }
}

TEST_F(Thumbnail, TheExtensionChoosesTheFormat) {
  const std::string png = t::encode(t::quadrant_picture(64, 64), ".png");
  // The bytes are a good PNG each time, so it is the name that causes the refusal.
  // `really-a-png.jpg` has a known extension, but that picks the JPEG decoder, which cannot read
  // them.
  for (const std::string name : {"noextension", "picture.txt", "really-a-png.jpg", "trailing."}) {
    const fs::path thumb = dir_ / "thumbs" / "x.jpg";
    auto made_ok = make_thumbnail(put(name, png), thumb);
    EXPECT_FALSE(made_ok) << name;
    EXPECT_FALSE(fs::exists(thumb)) << name;
  }
  // The same bytes succeed once the extension says png, in capitals too.
  EXPECT_TRUE(make_thumbnail(put("UPPER.PNG", png), dir_ / "thumbs" / "upper.jpg"));
}

TEST_F(Thumbnail, AJpegWhoseDecodingWouldRunAwayIsRefusedBeforeItIsDecoded) {
  struct Case {
    std::string name;
    std::string bytes;
    bool made;
  };
  // The first row is the control: being progressive is not in itself a reason to refuse a JPEG.
  const std::vector<Case> cases = {
      {"progressive.jpg", t::progressive_jpeg(256, 256, -1), true},
      {"many-scans.jpg", t::progressive_jpeg(256, 256, 1), false},
      // Shrunk to an eighth on loading, but the decoder keeps every coefficient: 800 MB.
      {"huge-progressive.jpg", t::zero_progressive_jpeg(20000, 20000), false},
  };
  for (const Case& c : cases) {
    const fs::path thumb = dir_ / "thumbs" / (c.name + ".jpg");
    auto result = make_thumbnail(put(c.name, c.bytes), thumb);
    EXPECT_EQ(result.has_value(), c.made) << c.name;
    EXPECT_EQ(fs::exists(thumb), c.made) << c.name;
    // The wording is checked so that a refusal on cost is not confused with a decoder that failed
    // for some other reason.
    if (!result) {
      EXPECT_NE(to_string(result.error()).find("too long or too much memory"), std::string::npos)
          << to_string(result.error());
    }
  }
}

TEST_F(Thumbnail, AFailureLeavesNoFileAndKeepsTheOldThumbnail) {
  const std::string jpeg = t::encode(t::quadrant_picture(800, 600), ".jpg");
  fs::create_directories(dir_ / "thumbs");
  const fs::path thumb = dir_ / "thumbs" / "7.jpg";
  // Plain text stands in for the old thumbnail, so any write to the file, even of a valid JPEG,
  // shows up in the comparison.
  t::write_file(thumb, "the earlier thumbnail");
  struct Case {
    std::string name;
    std::string bytes;
  };
  // The four sources fail in different ways: a JPEG that ends after its first third, bytes that
  // are no picture, no bytes, and a picture of 144 million pixels.
  for (const Case& c : std::vector<Case>{{"cut.jpg", jpeg.substr(0, jpeg.size() / 3)},
                                         {"garbage.png", "not a picture"},
                                         {"empty.png", ""},
                                         {"huge.png", t::png_of_zeros(12000, 12000)}}) {
    auto made_ok = make_thumbnail(put(c.name, c.bytes), thumb);
    EXPECT_FALSE(made_ok) << c.name;
    EXPECT_EQ(t::read_file(thumb), "the earlier thumbnail") << c.name;
    // Temporary files are made in this same folder, so one left behind would appear beside 7.jpg.
    EXPECT_EQ(names_in(dir_ / "thumbs"), std::vector<std::string>{"7.jpg"}) << c.name;
  }
  EXPECT_FALSE(make_thumbnail(dir_ / "in" / "missing.png", thumb));
  // A pipe named like a picture is refused rather than waited on.
  ASSERT_EQ(::mkfifo((dir_ / "in" / "pipe.png").c_str(), 0600), 0);
  EXPECT_FALSE(make_thumbnail(dir_ / "in" / "pipe.png", thumb));
  EXPECT_FALSE(make_thumbnail(dir_ / "in", thumb));
  // A good picture replaces the old thumbnail.
  ASSERT_TRUE(make_thumbnail(put("good.jpg", jpeg), thumb));
  EXPECT_EQ(made(thumb).width(), 720);
  EXPECT_EQ(names_in(dir_ / "thumbs"), std::vector<std::string>{"7.jpg"});
}

TEST_F(Thumbnail, IsTheUsersAloneInAFolderThatIsTheUsersAlone) {
  const mode_t old_umask = ::umask(0);  // the most permissive umask a process could have
  const fs::path source = put("shot.png", t::encode(t::quadrant_picture(64, 64), ".png"));
  const fs::path thumb = dir_ / "artifacts" / "lib-thumbs" / "abc.jpg";
  auto made_ok = make_thumbnail(source, thumb);
  ::umask(old_umask);
  // Checked once the umask is back. ASSERT_TRUE leaves the test when it fails, and the umask
  // belongs to the whole process, so an earlier check could pass the open umask on to later tests.
  ASSERT_TRUE(made_ok) << to_string(made_ok.error());
  EXPECT_EQ(mode_of(thumb), 0600u);
  // Both folders were missing, so each level created on the way has to be private, not just the
  // last one.
  EXPECT_EQ(mode_of(dir_ / "artifacts" / "lib-thumbs"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "artifacts"), 0700u);
}

TEST_F(Thumbnail, AFolderThatCannotBeMadeIsAnErrorThatNamesIt) {
  const fs::path source = put("shot.png", t::encode(t::quadrant_picture(64, 64), ".png"));
  // A regular file where a folder is needed makes creating `thumbs` below it fail, whatever rights
  // the user has.
  t::write_file(dir_ / "a-file", "in the way");
  auto made_ok = make_thumbnail(source, dir_ / "a-file" / "thumbs" / "t.jpg");
  ASSERT_FALSE(made_ok);
  EXPECT_NE(to_string(made_ok.error()).find("a-file"), std::string::npos)
      << to_string(made_ok.error());
}

// The data folder as the base: the folders below it are made while it is there, and once it
// is gone the thumbnail is not written and nothing of the folder comes back.
TEST_F(Thumbnail, WithABaseOnlyTheFoldersBelowItAreMade) {
  const fs::path source = put("shot.png", t::encode(t::quadrant_picture(64, 64), ".png"));
  const fs::path data = dir_ / "data";
  // The base has to exist beforehand, since make_thumbnail creates folders below it but not the
  // base itself.
  fs::create_directories(data);
  const fs::path thumb = data / "artifacts" / "thumbs" / "7.jpg";
  auto made_ok = make_thumbnail(source, thumb, data);
  ASSERT_TRUE(made_ok) << to_string(made_ok.error());
  EXPECT_EQ(mode_of(thumb), 0600u);
  EXPECT_EQ(mode_of(data / "artifacts"), 0700u);

  // The source lies in `in`, outside `data`, and survives this. The second call therefore fails
  // because the base is gone, not because there is no picture to read.
  fs::remove_all(data);
  EXPECT_FALSE(make_thumbnail(source, thumb, data));
  EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace vellumark::app
