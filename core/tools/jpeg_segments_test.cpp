#include "core/tools/jpeg_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/pictures.h"

namespace vellumark {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(JpegSegments, WalksTheHeaderAndStopsWhereTheStructureEnds) {
  struct Case {
    std::string name;
    std::string data;
    std::vector<JpegSegment> segments;
  };
  const std::vector<Case> cases = {
      {"fewer than six bytes", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), {}},
      {"two segments then the scan",
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xFE, 0x00, 0x03, 0x41, 0xFF,
              0xDA, 0x00, 0x02, 0x00}),
       {{2, 0xE0, 8}, {8, 0xFE, 13}}},
      {"end of image", bytes({0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x00, 0x00}), {}},
      {"first length points past the end", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 0x45}), {}},
      // Fill bytes may come before any marker; the segment starts at the last of them.
      {"fill bytes before the markers",
       bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xFF, 0xDA, 0x00, 0x02, 0x00}),
       {{4, 0xE0, 8}}},
      {"no marker byte where one belongs",
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78}),
       {{2, 0xE0, 6}}},
      // After a segment that ends with fewer than four bytes left, the walk stops.
      {"last segment near the end",
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1, 0x00}),
       {{2, 0xE0, 6}}},
      // A zero length ends the segment at its own length bytes, where the walk stops.
      {"zero length",
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xE0, 0x00, 0x02}),
       {{2, 0xE0, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg_segments(c.data), c.segments) << c.name;
}

TEST(JpegSegments, ReadsAWrittenJpegUpToItsScan) {
  const std::string jpeg = testing::jpeg_with_details(testing::quadrant_picture(32, 16),
                                                      {.orientation = 1, .comment = true});
  const std::vector<JpegSegment> segments = jpeg_segments(jpeg);
  ASSERT_GE(segments.size(), 4u);
  EXPECT_EQ(segments.front().start, 2u);
  EXPECT_EQ(segments.front().marker, 0xE1);  // the EXIF segment, first after the start
  for (size_t i = 1; i < segments.size(); ++i) EXPECT_EQ(segments[i].start, segments[i - 1].end);
  // The scan follows the last segment.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[segments.back().end + 1]), 0xDA);
}

TEST(JpegHasExif, NeedsAnApp1WhosePayloadBeginsWithExif) {
  const vips::VImage image = testing::quadrant_picture(16, 16);
  EXPECT_TRUE(jpeg_has_exif(testing::jpeg_with_details(image, {.gps = true})));
  EXPECT_FALSE(jpeg_has_exif(testing::jpeg_with_details(image, {.xmp = true})));
  EXPECT_FALSE(jpeg_has_exif(testing::jpeg_with_details(image, {.iptc = true, .comment = true})));
  EXPECT_FALSE(jpeg_has_exif(""));
}

}  // namespace
}  // namespace vellumark
