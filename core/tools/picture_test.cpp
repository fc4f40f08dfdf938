/*
 * Checks that picture bytes are told apart by content, decoded upright in their own pixel format
 * or refused as BadPicture, and encoded to files that read back. Inputs are mostly built in memory
 * from a quadrant picture whose corners are red, green, blue and white, so a turn or a mirroring
 * shows as a changed order of colour names. Many tests walk a table of cases and stream the case's
 * label into the failure text. Results are asserted before they are dereferenced, and the tests
 * share no state.
 */
#include "core/tools/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/command.h"
#include "core/testing/pictures.h"
#include "core/testing/progressive_jpeg.h"
#include "core/testing/temp_dir.h"
#include "core/tools/jpeg_segments.h"

namespace vellumark {
namespace {

using testing::corner_colour;
using testing::encode;
using testing::quadrant_picture;

// Gives the four corners as colour names in the order top left, top right, bottom left, bottom
// right, which the expected lists here must follow. Names instead of pixel values let the same
// lists serve after lossy JPEG coding.
std::vector<std::string> corners(const vips::VImage& image) {
  return {corner_colour(image, 0), corner_colour(image, 1), corner_colour(image, 2),
          corner_colour(image, 3)};
}

TEST(PictureKind, ComesFromTheContentSignatureAlone) {
  const vips::VImage image = quadrant_picture(16, 12);
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<PictureKind> kind;
  };
  // The TIFF case is a bare 8-byte header with no picture behind it, so recognition must not
  // depend on decoding. Its length is passed explicitly because a plain literal would end at the
  // first zero byte. The cut PNG signature has 7 of its 8 bytes and must not count as a match.
  const std::vector<Case> cases = {
      {"png", encode(image, ".png"), PictureKind::Png},
      {"jpeg", encode(image, ".jpg"), PictureKind::Jpeg},
      {"bmp", encode(image, ".bmp"), PictureKind::Bmp},
      {"tiff", encode(image, ".tif"), PictureKind::Tiff},
      {"big-endian tiff", std::string("MM\0*\0\0\0\x08", 8), PictureKind::Tiff},
      {"gif", encode(image, ".gif"), std::nullopt},
      {"webp", encode(image, ".webp"), std::nullopt},
      {"pdf", "%PDF-1.7\n", std::nullopt},
      {"text", "hello", std::nullopt},
      {"empty", "", std::nullopt},
      {"png signature cut short", "\x89PNG\r\n\x1a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_kind(c.bytes), c.kind) << c.name;
}

TEST(PictureKind, ExtensionsOfEachKind) {
  EXPECT_EQ(picture_extension(PictureKind::Png), "png");
  EXPECT_EQ(picture_extension(PictureKind::Jpeg), "jpg");
  EXPECT_EQ(picture_extension(PictureKind::Bmp), "bmp");
  EXPECT_EQ(picture_extension(PictureKind::Tiff), "tiff");
}

// The corners of the 64 × 48 quadrant picture once decoded, for each EXIF orientation.
TEST(DecodePicture, TurnsEachExifOrientationUpright) {
  struct Case {
    int orientation;
    int width, height;
    std::vector<std::string> corners;  // top left, top right, bottom left, bottom right
  };
  // Orientations 5 to 8 swap the sides, which shows because 64 × 48 is not square. Orientation 6
  // turns the stored picture 90° clockwise: the stored bottom left (blue) comes to the top left,
  // the top left (red) to the top right, the bottom right (white) to the bottom left and the top
  // right (green) to the bottom right.
  const std::vector<Case> cases = {
      {1, 64, 48, {"red", "green", "blue", "white"}},
      {2, 64, 48, {"green", "red", "white", "blue"}},
      {3, 64, 48, {"white", "blue", "green", "red"}},
      {4, 64, 48, {"blue", "white", "red", "green"}},
      {5, 48, 64, {"red", "blue", "green", "white"}},
      {6, 48, 64, {"blue", "red", "white", "green"}},
      {7, 48, 64, {"white", "green", "blue", "red"}},
      {8, 48, 64, {"green", "white", "red", "blue"}},
  };
  const vips::VImage image = quadrant_picture(64, 48);
  for (const Case& c : cases) {
    const std::string jpeg = testing::jpeg_with_details(image, {.orientation = c.orientation});
    auto picture = decode_picture(jpeg);
    ASSERT_TRUE(picture) << c.orientation;
    EXPECT_EQ(picture->width(), c.width) << c.orientation;
    EXPECT_EQ(picture->height(), c.height) << c.orientation;
    EXPECT_EQ(corners(picture->image()), c.corners) << c.orientation;
  }
}

// If the fixture writer and the decoder misread the orientation field in the same way, the test
// above would still pass; a separate program reading the value rules that out.
TEST(DecodePicture, FixtureOrientationIsWhatAnOutsideReaderSees) {
  if (!testing::have_program("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  testing::TempDir dir;
  testing::write_file(dir / "six.jpg",
                      testing::jpeg_with_details(quadrant_picture(64, 48), {.orientation = 6}));
  // With -n the value is printed as a number instead of words, and -s3 leaves out the tag name, so
  // the whole output is the digit and a newline.
  auto result =
      testing::run_command({"exiftool", "-n", "-s3", "-Orientation", (dir / "six.jpg").string()});
  EXPECT_EQ(result.output, "6\n");
}

TEST(DecodePicture, OutOfRangeOrientationLeavesThePicture) {
  const vips::VImage image = quadrant_picture(64, 48);
  // 0 and 9 lie just outside the valid range of 1 to 8, and 300 does not fit in one byte. Each
  // must act like orientation 1, not make decoding fail.
  for (int value : {0, 9, 300}) {
    auto picture = decode_picture(testing::jpeg_with_details(image, {.orientation = value}));
    ASSERT_TRUE(picture) << value;
    EXPECT_EQ(picture->width(), 64);
    EXPECT_EQ(corners(picture->image()),
              (std::vector<std::string>{"red", "green", "blue", "white"}))
        << value;
  }
}

TEST(DecodePicture, KeepsThePixelFormatOfTheFile) {
  const vips::VImage rgb = quadrant_picture(20, 10);
  // Multiplying by 257 spreads 8 bits over 16 exactly: 0 stays 0 and 255 becomes 65535. The
  // arithmetic yields floating point, hence the second cast; the copy then only relabels the
  // samples as 16-bit grey.
  const vips::VImage grey16 =
      (rgb.extract_band(0).cast(VIPS_FORMAT_USHORT) * 257)
          .cast(VIPS_FORMAT_USHORT)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  // Appends a constant fourth band as half-transparent alpha; the sRGB label makes the four bands
  // read as colour plus alpha.
  const vips::VImage rgba = rgb.bandjoin(128).copy(
      vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  struct Case {
    std::string name;
    std::string bytes;
    int bands;
    VipsBandFormat format;
  };
  const std::vector<Case> cases = {
      {"rgb png", encode(rgb, ".png"), 3, VIPS_FORMAT_UCHAR},
      {"16-bit grey png", encode(grey16, ".png"), 1, VIPS_FORMAT_USHORT},
      {"rgba png", encode(rgba, ".png"), 4, VIPS_FORMAT_UCHAR},
      {"grey jpeg", encode(rgb.extract_band(1), ".jpg"), 1, VIPS_FORMAT_UCHAR},
      {"bmp", encode(rgb, ".bmp"), 3, VIPS_FORMAT_UCHAR},
      {"tiff", encode(rgb, ".tif"), 3, VIPS_FORMAT_UCHAR},
  };
  for (const Case& c : cases) {
    auto picture = decode_picture(c.bytes);
    ASSERT_TRUE(picture) << c.name;
    EXPECT_EQ(picture->width(), 20) << c.name;
    EXPECT_EQ(picture->image().bands(), c.bands) << c.name;
    EXPECT_EQ(picture->image().format(), c.format) << c.name;
  }
}

TEST(DecodePicture, RefusesWhatIsNoPictureOrTooLargeOrDamaged) {
  const std::string jpeg = encode(quadrant_picture(64, 48), ".jpg");
  struct Case {
    std::string name;
    std::string bytes;
  };
  // The truncated JPEG still starts with a valid signature, so it must fail for its missing data
  // instead of coming back partly filled. The limit of 512 MiB is 536,870,912 bytes, while 12000 ×
  // 12000 × 4 is 576,000,000.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"text", "not a picture at all"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2)},
      {"pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF"},
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
      {"bmp signature only", "BM"},
      // 12000 × 12000 RGBA takes 576 MB once decoded, just over the limit.
      {"576 MB of pixels", testing::png_of_zeros(12000, 12000)},
  };
  for (const Case& c : cases) {
    auto picture = decode_picture(c.bytes);
    ASSERT_FALSE(picture) << c.name;
    EXPECT_EQ(picture.error(), ToolError::bad_picture()) << c.name;
    // The wording is compared in full, so a change to the message text must be made here too.
    EXPECT_EQ(picture.error().into_message(), "That picture couldn't be read.");
  }
}

TEST(DecodePicture, RefusesAJpegWhoseDecodingWouldRunAwayBeforeDecodingIt) {
  struct Case {
    std::string name;
    std::string bytes;
    int scans;
    bool decoded;
  };
  // A block has 64 coefficients, so one scan each gives 64, one refinement each 64 × 2 = 128, and
  // ten refinements 64 × 11 = 704. At this tiny size memory is no obstacle, so the refusals come
  // from the scan count alone. The last case has only two scans and fails on memory instead: 196
  // MB and 392 MB make 588 MB, above the limit.
  const std::vector<Case> cases = {
      {"the encoder's own progression", testing::progressive_jpeg(64, 64, -1), 6, true},
      {"every coefficient in a scan of its own", testing::progressive_jpeg(64, 64, 0), 64, true},
      {"each refined once", testing::progressive_jpeg(64, 64, 1), 128, false},
      {"each refined ten times", testing::progressive_jpeg(64, 64, 10), 704, false},
      {"2000 x 2000 in two scans", testing::zero_progressive_jpeg(2000, 2000), 2, true},
      // 196 MB of pixels, but the decoder keeps 392 MB of coefficients beside them.
      {"14000 x 14000 in two scans", testing::zero_progressive_jpeg(14000, 14000), 2, false},
  };
  for (const Case& c : cases) {
    // Confirms that the fixture really has the intended number of scans, so that the outcome below
    // is tied to that number.
    EXPECT_EQ(jpeg_layout(c.bytes).scans, c.scans) << c.name;
    auto picture = decode_picture(c.bytes);
    EXPECT_EQ(picture.has_value(), c.decoded) << c.name;
    if (!picture) {
      EXPECT_EQ(picture.error(), ToolError::bad_picture()) << c.name;
    }
  }
  // What is decoded is the picture the file holds: the zeros are mid-grey.
  auto grey = decode_picture(testing::zero_progressive_jpeg(2000, 2000));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->width(), 2000);
  // With all coefficients zero, JPEG's level shift leaves 128 in each 8-bit sample. Minimum and
  // maximum both being 128 proves it for the whole picture, not just for a sampled point.
  EXPECT_EQ(vips::VImage(grey->image()).min(), 128);
  EXPECT_EQ(vips::VImage(grey->image()).max(), 128);
}

TEST(DecodePicture, HugePictureFixtureIsAValidPicture) {
  // The refusal above is the memory limit's, not a fault of the fixture.
  auto picture = decode_picture(testing::png_of_zeros(3000, 2000));
  // 3000 × 2000 × 4 is 24 MB, far below the limit, from the same helper that makes the refused
  // picture.
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 3000);
  EXPECT_EQ(picture->image().bands(), 4);
}

TEST(EncodePicture, WritesEachKindReadableAgain) {
  auto picture = decode_picture(encode(quadrant_picture(40, 30), ".png"));
  ASSERT_TRUE(picture);
  for (PictureKind kind :
       {PictureKind::Png, PictureKind::Jpeg, PictureKind::Bmp, PictureKind::Tiff}) {
    // The quality of 90 matters for the JPEG pass only; the other kinds ignore it.
    auto bytes = encode_picture(*picture, kind, 90);
    ASSERT_TRUE(bytes) << picture_extension(kind);
    EXPECT_EQ(picture_kind(*bytes), kind);
    auto again = decode_picture(*bytes);
    ASSERT_TRUE(again) << picture_extension(kind);
    EXPECT_EQ(again->width(), 40);
    EXPECT_EQ(again->height(), 30);
    EXPECT_EQ(corners(again->image()), (std::vector<std::string>{"red", "green", "blue", "white"}))
        << picture_extension(kind);
  }
}

TEST(EncodePicture, JpegIsBaselineEightBitRgbAtTheAskedQuality) {
  // The opaque fourth band gives the encoder an alpha channel to drop; the band count asserted
  // below makes sure it survived the PNG step, or the later check for 3 bands would prove nothing.
  const vips::VImage rgba = testing::text_picture("Some words", 200, 80, 20)
                                .colourspace(VIPS_INTERPRETATION_sRGB)
                                .bandjoin(255);
  auto picture = decode_picture(encode(rgba, ".png"));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->image().bands(), 4);
  auto low = encode_jpeg(*picture, 30);
  auto high = encode_jpeg(*picture, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
  // The loop's checks would all pass on an empty segment list, so this flag also demands that a
  // baseline frame header (0xC0) was seen. 0xC2 would be a progressive frame and 0xE1 the segment
  // that carries EXIF or XMP.
  bool baseline = false;
  for (const JpegSegment& s : jpeg_segments(*high)) {
    EXPECT_NE(s.marker, 0xC2) << "progressive";
    EXPECT_NE(s.marker, 0xE1) << "metadata";
    baseline |= s.marker == 0xC0;
  }
  EXPECT_TRUE(baseline);
  const vips::VImage decoded = testing::decode(*high);
  EXPECT_EQ(decoded.bands(), 3);
  EXPECT_EQ(decoded.format(), VIPS_FORMAT_UCHAR);
}

TEST(EncodePicture, PngKeepsSixteenBits) {
  // 40000 is no multiple of 257, so a detour through 8 bits would show: 155 and 156 widen back to
  // 39835 and 40092.
  const vips::VImage grey16 =
      (vips::VImage::black(8, 8) + 40000)
          .cast(VIPS_FORMAT_USHORT)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  auto picture = decode_picture(encode(grey16, ".png"));
  ASSERT_TRUE(picture);
  auto png = encode_png(*picture);
  ASSERT_TRUE(png);
  const vips::VImage decoded = testing::decode(*png);
  EXPECT_EQ(decoded.format(), VIPS_FORMAT_USHORT);
  EXPECT_EQ(decoded.getpoint(3, 3)[0], 40000);
  // The other kinds are 8-bit RGB.
  auto bmp = encode_picture(*picture, PictureKind::Bmp, 90);
  ASSERT_TRUE(bmp);
  const vips::VImage bmp_decoded = testing::decode(*bmp);
  EXPECT_EQ(bmp_decoded.bands(), 3);
  EXPECT_EQ(bmp_decoded.format(), VIPS_FORMAT_UCHAR);
  // 40000 / 257 is about 155.6, so the tolerance of 1 accepts 155 or 156, whichever way the
  // reduction to 8 bits rounds.
  EXPECT_NEAR(bmp_decoded.getpoint(3, 3)[0], 40000 / 257.0, 1.0);
}

}  // namespace
}  // namespace vellumark
