#include "core/tools/strip_metadata.h"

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

using testing::JpegDetails;

const JpegDetails kEverything = {
    .orientation = 1, .gps = true, .camera = true, .xmp = true, .iptc = true, .comment = true};

std::vector<std::string> corners(const std::string& bytes) {
  const vips::VImage image = testing::decode(bytes);
  return {testing::corner_colour(image, 0), testing::corner_colour(image, 1),
          testing::corner_colour(image, 2), testing::corner_colour(image, 3)};
}

// What exiftool reads of the hidden details (GPS, EXIF, XMP, IPTC, comments, PNG text and
// time), one "group:tag" a line; empty when none is left.
std::string hidden_details(const std::string& bytes, const std::string& name) {
  testing::TempDir dir;
  testing::write_file(dir / name, bytes);
  auto result = testing::run_command({"exiftool", "-G0", "-s", "-a", "-EXIF:all", "-GPS:all",
                                      "-XMP:all", "-IPTC:all", "-Photoshop:all", "-Comment",
                                      "-PNG:TextualData", "-PNG:ModifyDate", "-PNG:Author",
                                      "-PNG:Description", (dir / name).string()});
  return result.output;
}

class StripWithChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_program("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  }
};

TEST_F(StripWithChecker, FixturesCarryTheDetailsToRemove) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  const std::string jpeg = hidden_details(testing::jpeg_with_details(image, kEverything), "a.jpg");
  for (const char* tag : {"GPSLatitude", "Make", "Orientation", "Creator", "By-line", "Comment"})
    EXPECT_NE(jpeg.find(tag), std::string::npos) << tag << "\n" << jpeg;
  const std::string png = hidden_details(testing::png_with_text_chunks(image), "a.png");
  for (const char* tag : {"GPSLatitude", "Comment", "ModifyDate", "Author", "Description"})
    EXPECT_NE(png.find(tag), std::string::npos) << tag << "\n" << png;
}

TEST_F(StripWithChecker, UprightJpegLosesItsSegmentsAndKeepsEveryOtherByte) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  const std::string plain = testing::jpeg_with_details(image, {});
  for (JpegDetails details :
       {kEverything, JpegDetails{.xmp = true}, JpegDetails{.iptc = true, .comment = true},
        // An orientation the decoder cannot read is no turn.
        JpegDetails{.orientation = 0, .gps = true}}) {
    auto stripped = strip_picture_metadata(testing::jpeg_with_details(image, details));
    ASSERT_TRUE(stripped);
    EXPECT_EQ(stripped->kind, PictureKind::Jpeg);
    EXPECT_EQ(stripped->bytes, plain);
    EXPECT_EQ(hidden_details(stripped->bytes, "clean.jpg"), "");
  }
}

// A JPEG segment with its marker and length.
std::string jpeg_segment(unsigned char marker, const std::string& payload) {
  const size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

TEST_F(StripWithChecker, ProgressiveJpegKeepsWhatItsScansNeedUpToItsEndMarker) {
  const std::string plain = testing::progressive_jpeg(64, 48, -1);
  // Details hidden where a reader of the head does not look: a comment and EXIF with GPS
  // between two scans, the index of a multi-picture file in the head, and after the end
  // marker a second picture with EXIF of its own (as multi-picture, depth and motion-photo
  // files have).
  std::string hidden = plain;
  size_t third_scan = 0;
  for (int i = 0; i < 3; ++i) third_scan = hidden.find("\xFF\xDA", third_scan + 1);
  ASSERT_NE(third_scan, std::string::npos);
  hidden.insert(third_scan,
                jpeg_segment(0xFE, "between the scans") +
                    jpeg_segment(0xE1, std::string("Exif\0\0", 6) +
                                           testing::exif_tiff(std::nullopt, true, false)));
  const size_t after_app0 =
      4 + ((static_cast<unsigned char>(hidden[4]) << 8) | static_cast<unsigned char>(hidden[5]));
  hidden.insert(after_app0, jpeg_segment(0xE2, std::string("MPF\0II*\0\x08\0\0\0", 12)));
  hidden +=
      testing::jpeg_with_details(testing::quadrant_picture(16, 16), {.gps = true, .camera = true});
  ASSERT_EQ(testing::decode(hidden).width(), 64) << "a decoder reads past what is hidden";

  auto stripped = strip_picture_metadata(hidden);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->bytes, plain);
  EXPECT_EQ(hidden_details(stripped->bytes, "clean.jpg"), "");
}

TEST_F(StripWithChecker, TurnedJpegIsWrittenAgainUprightWithoutDetails) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  JpegDetails details = kEverything;
  details.orientation = 6;
  auto stripped = strip_picture_metadata(testing::jpeg_with_details(image, details));
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->kind, PictureKind::Jpeg);
  for (const JpegSegment& segment : jpeg_segments(stripped->bytes))
    EXPECT_NE(segment.marker, 0xE1) << "an APP1 segment is left";
  const vips::VImage decoded = testing::decode(stripped->bytes);
  EXPECT_EQ(decoded.width(), 48);
  EXPECT_EQ(decoded.height(), 64);
  // Rotated 90° clockwise: what was bottom left is now top left.
  EXPECT_EQ(corners(stripped->bytes), (std::vector<std::string>{"blue", "red", "white", "green"}));
  EXPECT_EQ(hidden_details(stripped->bytes, "clean.jpg"), "");
}

TEST_F(StripWithChecker, PngLosesItsTextTimeAndExifChunksOnly) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  const std::string plain = testing::encode(image, ".png");
  auto stripped = strip_picture_metadata(testing::png_with_text_chunks(image));
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->kind, PictureKind::Png);
  EXPECT_EQ(stripped->bytes, plain);
  EXPECT_EQ(hidden_details(stripped->bytes, "clean.png"), "");
}

TEST_F(StripWithChecker, TiffAndBmpBecomePngWithTheSamePixels) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  for (const char* format : {".tif", ".bmp"}) {
    auto stripped = strip_picture_metadata(testing::encode(image, format));
    ASSERT_TRUE(stripped) << format;
    EXPECT_EQ(stripped->kind, PictureKind::Png) << format;
    EXPECT_EQ(picture_kind(stripped->bytes), PictureKind::Png) << format;
    const vips::VImage decoded = testing::decode(stripped->bytes);
    EXPECT_EQ(decoded.width(), 64);
    EXPECT_EQ(vips::VImage(decoded).max(), 255);
    EXPECT_EQ(corners(stripped->bytes),
              (std::vector<std::string>{"red", "green", "blue", "white"}));
    EXPECT_EQ(hidden_details(stripped->bytes, "clean.png"), "");
  }
}

TEST(StripPictureMetadata, PngChunkWalkStopsAtWhatDoesNotFit) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr = testing::png_chunk("IHDR", std::string(13, '\x01'));
  const std::string text = testing::png_chunk("tEXt", "a\0b");
  const std::string iend = testing::png_chunk("IEND", "");
  std::string past_end = testing::png_chunk("IDAT", "abcd");
  past_end[3] = '\x7F';  // its length now reaches far beyond the data
  std::string huge = testing::png_chunk("IDAT", "abcd");
  huge.replace(0, 4, "\xFF\xFF\xFF\xFF");
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"signature only", signature, signature},
      {"text chunk removed", signature + ihdr + text + iend, signature + ihdr + iend},
      {"bytes after the last whole chunk dropped", signature + ihdr + iend + "junk",
       signature + ihdr + iend},
      {"whole chunks after the end dropped", signature + ihdr + iend + text + ihdr,
       signature + ihdr + iend},
      {"chunk longer than the data", signature + ihdr + past_end + iend, signature + ihdr},
      {"length of four gigabytes", signature + ihdr + huge + iend, signature + ihdr},
      {"fewer than twenty bytes", signature + "IEND12345678"[0], signature},
  };
  for (const Case& c : cases) {
    auto stripped = strip_picture_metadata(c.input);
    ASSERT_TRUE(stripped) << c.name;
    EXPECT_EQ(stripped->kind, PictureKind::Png) << c.name;
    EXPECT_EQ(stripped->bytes, c.output) << c.name;
  }
}

TEST(StripPictureMetadata, RefusesWhatIsNoPictureKind) {
  const vips::VImage image = testing::quadrant_picture(16, 16);
  for (const std::string& bytes :
       {std::string("\x89PNG\r\n\x1a", 7), std::string("GIF89a..."), testing::encode(image, ".gif"),
        testing::encode(image, ".webp"), std::string()}) {
    auto stripped = strip_picture_metadata(bytes);
    ASSERT_FALSE(stripped);
    EXPECT_EQ(stripped.error(), ToolError::bad_picture());
  }
  // A TIFF signature over bytes that decode to nothing fails in the decoder.
  EXPECT_EQ(strip_picture_metadata(std::string("II*\0garbage", 11)).error(),
            ToolError::bad_picture());
}

// A JPEG whose head cannot be walked up to its first scan is never passed on with what lies
// past the point where the walk stopped: its pixels are written anew, or, when they cannot
// be decoded, it is refused.
TEST(StripPictureMetadata, DamagedJpegStructureIsWrittenAnewOrRefused) {
  const std::string odd = std::string("\xFF\xD8\xFF\xE1\x7F\x00", 6) + "Exif and more";
  auto stripped = strip_picture_metadata(odd);
  ASSERT_FALSE(stripped);
  EXPECT_EQ(stripped.error(), ToolError::bad_picture());
}

// Bytes a decoder passes over between the head's segments: fill bytes before a marker, which
// JPEG allows, and stray bytes, which it does not but decoders read past. Either way the
// location in an EXIF segment after them goes.
TEST_F(StripWithChecker, BytesBetweenTheSegmentsHideNothing) {
  const vips::VImage image = testing::quadrant_picture(64, 48);
  // A JFIF header first, as cameras write, so that bytes after it are not mistaken for the
  // file's signature.
  const std::string jfif = jpeg_segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  const std::string plain = "\xFF\xD8" + jfif + testing::jpeg_with_details(image, {}).substr(2);
  const std::string located =
      "\xFF\xD8" + jfif +
      testing::jpeg_with_details(image, {.gps = true, .camera = true}).substr(2);
  // Where the EXIF segment begins, and where the first scan does.
  size_t exif = 0;
  for (const JpegSegment& segment : jpeg_segments(located))
    if (segment.marker == 0xE1) exif = segment.start;
  ASSERT_NE(exif, 0u) << "an EXIF segment";
  const size_t scan = located.find("\xFF\xDA");
  auto with = [&](size_t at, const std::string& inserted) {
    return located.substr(0, at) + inserted + located.substr(at);
  };
  struct Case {
    const char* name;
    std::string input;
    bool same_bytes;  // the segments are kept byte for byte (else the pixels are written anew)
  } cases[] = {
      {"fill bytes before the EXIF", with(exif, "\xFF\xFF\xFF"), true},
      {"fill bytes before the scan", with(scan, "\xFF\xFF"), true},
      {"stray zeros before the EXIF", with(exif, std::string(2, '\0')), false},
      {"stray letters before the EXIF", with(exif, "junk"), false},
  };
  for (const Case& c : cases) {
    ASSERT_NE(hidden_details(c.input, "in.jpg").find("GPSLatitude"), std::string::npos)
        << c.name << ": a reader finds the location";
    auto stripped = strip_picture_metadata(c.input);
    ASSERT_TRUE(stripped) << c.name;
    EXPECT_EQ(stripped->kind, PictureKind::Jpeg) << c.name;
    EXPECT_EQ(hidden_details(stripped->bytes, "clean.jpg"), "") << c.name;
    if (c.same_bytes) {
      EXPECT_EQ(stripped->bytes, plain) << c.name;
    } else {
      EXPECT_EQ(stripped->bytes.find("Exif"), std::string::npos) << c.name;
      EXPECT_EQ(corners(stripped->bytes),
                (std::vector<std::string>{"red", "green", "blue", "white"}))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace vellumark
