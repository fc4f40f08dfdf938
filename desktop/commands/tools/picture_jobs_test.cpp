#include "desktop/commands/tools/picture_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/testing/pictures.h"
#include "desktop/commands/tools/tool_commands_test.h"

namespace vellumark::app {
namespace {

using testing::Answer;
using testing::ToolCommands;
using vellumark::testing::decode;
using vellumark::testing::encode;
using vellumark::testing::quadrant_picture;
using vellumark::testing::read_file;
using vellumark::testing::write_file;

// A picture whose every pixel has its own colour, so that any cell's mean is visible.
struct Samples {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;

  Samples(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t(w) * h * 4) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = at(x, y);
        p[0] = static_cast<std::uint8_t>(x * 7);
        p[1] = static_cast<std::uint8_t>(y * 3);
        p[2] = static_cast<std::uint8_t>(x + y);
        p[3] = 100;
      }
  }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
    return &rgba[(std::size_t(y) * width + x) * 4];
  }
};

// Where one cell of a pixelated area begins and ends, from the pixels that share its colour.
bool same_pixel(Samples& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                std::uint32_t y1) {
  return std::equal(s.at(x0, y0), s.at(x0, y0) + 4, s.at(x1, y1));
}

TEST(Pixelate, CutsTheAreaIntoCellsOfAThirdOfItsHeight) {
  Samples before(1000, 800);
  Samples after = before;
  pixelate(after.rgba.data(), 1000, 800, {0.25f, 0.5f, 0.25f, 0.125f});
  // Columns 250 to 499 and rows 400 to 499 in cells of 33: the last column of cells is 19
  // pixels wide, the last row 1 pixel high.
  for (std::uint32_t y = 0; y < 800; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x) {
      const bool inside = x >= 250 && x < 500 && y >= 400 && y < 500;
      if (!inside) ASSERT_TRUE(std::equal(before.at(x, y), before.at(x, y) + 4, after.at(x, y)));
    }
  EXPECT_TRUE(same_pixel(after, 250, 400, 282, 432));
  EXPECT_FALSE(same_pixel(after, 250, 400, 283, 400));
  EXPECT_FALSE(same_pixel(after, 250, 400, 250, 433));
  EXPECT_TRUE(same_pixel(after, 481, 400, 499, 432));  // the last column, 19 wide
  EXPECT_FALSE(same_pixel(after, 480, 400, 481, 400));
  EXPECT_TRUE(same_pixel(after, 250, 499, 282, 499));  // the last row, 1 high
  EXPECT_FALSE(same_pixel(after, 250, 498, 250, 499));
  // A cell is the integer mean of its pixels, opaque.
  std::uint64_t red = 0;
  for (std::uint32_t y = 400; y < 433; ++y)
    for (std::uint32_t x = 250; x < 283; ++x) red += before.at(x, y)[0];
  EXPECT_EQ(after.at(260, 410)[0], red / (33 * 33));
  EXPECT_EQ(after.at(260, 410)[3], 255);
}

TEST(Pixelate, SmallEmptyAndOutsideAreas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    BlurArea area;
    bool changes;
  } cases[] = {
      {"zero width", {0.5f, 0.5f, 0.0f, 0.1f}, false},
      {"outside to the right", {1.5f, 0.0f, 0.2f, 0.2f}, false},
      {"outside above", {0.0f, -0.5f, 0.2f, 0.2f}, false},
      {"not a number", {nan, nan, nan, nan}, false},
      {"negative size", {0.5f, 0.5f, -0.2f, 0.2f}, false},
      {"past every edge", {-inf, -inf, inf, inf}, false},  // -inf + inf is NaN
      {"the whole picture", {-1.0f, -1.0f, 3.0f, 3.0f}, true},
  };
  for (const Case& c : cases) {
    Samples s(100, 100);
    const auto before = s.rgba;
    pixelate(s.rgba.data(), 100, 100, c.area);
    EXPECT_EQ(s.rgba != before, c.changes) << c.name;
  }
  // Under 24 pixels high, the cells are 8 pixels.
  Samples s(100, 100);
  pixelate(s.rgba.data(), 100, 100, {0.0f, 0.0f, 0.5f, 0.2f});
  EXPECT_TRUE(same_pixel(s, 0, 0, 7, 7));
  EXPECT_FALSE(same_pixel(s, 0, 0, 8, 0));
}

// The pixel size of a result and the kind its bytes are.
struct Shape {
  int width;
  int height;
  std::optional<PictureKind> kind;
  bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shape& shape) {
  return out << shape.width << " x " << shape.height << " kind "
             << (shape.kind ? static_cast<int>(*shape.kind) : -1);
}

Shape shape_of(const std::filesystem::path& file) {
  const std::string bytes = read_file(file);
  const vips::VImage image = decode(bytes);
  return {image.width(), image.height(), picture_kind(bytes)};
}

// Shrinking fits a picture within the side asked for, and only ever makes it smaller; a
// side of 0 keeps the size. A PNG stays a PNG, anything else becomes a JPEG.
TEST_F(ToolCommands, ShrinkFitsWithinTheSideAndNeverEnlarges) {
  write_file(dir / "wide.jpg", encode(quadrant_picture(400, 300), ".jpg"));
  write_file(dir / "tall.png", encode(quadrant_picture(300, 400), ".png"));
  write_file(dir / "chart.bmp", encode(quadrant_picture(40, 30), ".bmp"));
  const OrderedJson files = {path("wide.jpg"), path("tall.png"), path("chart.bmp")};
  using K = PictureKind;
  struct Case {
    std::uint32_t max_side;
    Shape wide, tall, chart;
  } cases[] = {
      {0, {400, 300, K::Jpeg}, {300, 400, K::Png}, {40, 30, K::Jpeg}},
      {400, {400, 300, K::Jpeg}, {300, 400, K::Png}, {40, 30, K::Jpeg}},  // the longer side
      {5000, {400, 300, K::Jpeg}, {300, 400, K::Png}, {40, 30, K::Jpeg}},
      {100, {100, 75, K::Jpeg}, {75, 100, K::Png}, {40, 30, K::Jpeg}},
      {1, {1, 1, K::Jpeg}, {1, 1, K::Png}, {1, 1, K::Jpeg}},  // at least one pixel
  };
  for (const Case& c : cases) {
    const Answer a =
        run({{"kind", "shrink"}, {"files", files}, {"max_side", c.max_side}, {"quality", 80}});
    ASSERT_TRUE(a.ok) << a.json;
    ASSERT_EQ(a.value["outputs"].size(), 3u);
    EXPECT_EQ(shape_of(a.value["outputs"][0].get<std::string>()), c.wide) << c.max_side;
    EXPECT_EQ(shape_of(a.value["outputs"][1].get<std::string>()), c.tall) << c.max_side;
    EXPECT_EQ(shape_of(a.value["outputs"][2].get<std::string>()), c.chart) << c.max_side;
  }
}

// The quality is held to 30 to 95: beyond either end a picture comes out as at that end,
// and a lower quality gives fewer bytes.
TEST_F(ToolCommands, ShrinkHoldsTheQualityBetweenThirtyAndNinetyFive) {
  // Lettering, so that the quality shows in the size.
  write_file(dir / "page.jpg",
             encode(vellumark::testing::text_picture("Quarterly figures\nand notes", 400, 160, 28),
                    ".jpg", 98));
  std::map<int, std::string> results;
  for (int quality : {0, 10, 30, 95, 100, 255}) {
    const Answer a = run(
        {{"kind", "shrink"}, {"files", {path("page.jpg")}}, {"max_side", 0}, {"quality", quality}});
    ASSERT_TRUE(a.ok) << a.json;
    results[quality] = read_file(a.value["outputs"][0].get<std::string>());
  }
  EXPECT_EQ(results[0], results[30]);
  EXPECT_EQ(results[10], results[30]);
  EXPECT_EQ(results[100], results[95]);
  EXPECT_EQ(results[255], results[95]);
  EXPECT_LT(results[30].size(), results[95].size());
}

// Converting keeps what the target can hold: only a PNG keeps the transparency; the others
// drop it and keep the colours as they were, not blended into a background.
TEST_F(ToolCommands, ConvertKeepsTransparencyOnlyWhereTheKindHasIt) {
  const vips::VImage colours = quadrant_picture(40, 30);
  write_file(dir / "clear.png", encode(colours.bandjoin_const({64}), ".png"));  // alpha 64
  ASSERT_EQ(decode(read_file(dir / "clear.png")).bands(), 4);
  struct Case {
    const char* to;
    const char* result;
    int bands;
  } cases[] = {
      {"png", "clear (converted).png", 4},
      {"jpeg", "clear (converted).jpg", 3},
      {"bmp", "clear (converted).bmp", 3},
      {"tiff", "clear (converted).tiff", 3},
  };
  for (const Case& c : cases) {
    const Answer a = run({{"kind", "convert"}, {"files", {path("clear.png")}}, {"to", c.to}});
    ASSERT_TRUE(a.ok) << a.json;
    const vips::VImage result = decode(read_file(dir / c.result));
    EXPECT_EQ(result.bands(), c.bands) << c.to;
    EXPECT_EQ(vellumark::testing::corner_colour(result, 0), "red") << c.to;
    EXPECT_EQ(vellumark::testing::corner_colour(result, 3), "white") << c.to;
    if (c.bands == 4) EXPECT_EQ(result.getpoint(5, 5)[3], 64) << c.to;
  }
}

// Spots are pixelated one after another: where a second spot lies inside a cell of the
// first, it averages that cell's colour, not the picture's original pixels. And each input
// kind gives its result's kind: a HEIC photo a JPEG.
TEST_F(ToolCommands, BlurSpotsWorkOnWhatTheSpotsBeforeLeft) {
  // Red grows with x, green with y, two steps a pixel.
  const vips::VImage xy = vips::VImage::xyz(96, 96) * 2;
  const vips::VImage ramp =
      xy.bandjoin_const({0})
          .cast(VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  write_file(dir / "ramp.png", encode(ramp, ".png"));
  // The whole picture in cells of 32, then its top quarter in cells of 8.
  const Answer a = run(
      {{"kind", "blur"}, {"file", path("ramp.png")}, {"spots", {{0, 0, 1, 1}, {0, 0, 1, 0.25}}}});
  ASSERT_TRUE(a.ok) << a.json;
  const vips::VImage result = decode(read_file(dir / "ramp (private info hidden).png"));
  struct Case {
    int x, y;
    double red, green;  // the first spot's cell mean: 2 × the cell's middle
  } cases[] = {
      {35, 5, 95, 31},  // in both spots: the second alone would give 71, 7
      {5, 5, 31, 31},
      {35, 50, 95, 95},  // in the first only
      {90, 90, 159, 159},
  };
  for (const Case& c : cases) {
    const std::vector<double> pixel = result.getpoint(c.x, c.y);
    EXPECT_EQ(pixel[0], c.red) << c.x << "," << c.y;
    EXPECT_EQ(pixel[1], c.green) << c.x << "," << c.y;
  }

  write_file(dir / "IMG_1.HEIC", encode(quadrant_picture(64, 48), ".heic"));
  write_file(dir / "photo.jpg", encode(quadrant_picture(64, 48), ".jpg"));
  struct KindCase {
    const char* input;
    const char* result;
    PictureKind kind;
  } kinds[] = {
      {"IMG_1.HEIC", "IMG_1 (private info hidden).jpg", PictureKind::Jpeg},
      {"photo.jpg", "photo (private info hidden).jpg", PictureKind::Jpeg},
  };
  for (const KindCase& c : kinds) {
    const Answer blurred =
        run({{"kind", "blur"}, {"file", path(c.input)}, {"spots", {{0.5, 0, 0.5, 0.5}}}});
    ASSERT_TRUE(blurred.ok) << blurred.json;
    EXPECT_EQ(blurred.value["outputs"], OrderedJson::array({path(c.result)}));
    EXPECT_EQ(shape_of(dir / c.result), (Shape{64, 48, c.kind})) << c.input;
    // The spot covered the green quarter only.
    const vips::VImage result = decode(read_file(dir / c.result));
    EXPECT_EQ(vellumark::testing::corner_colour(result, 0), "red") << c.input;
    EXPECT_EQ(vellumark::testing::corner_colour(result, 1), "green") << c.input;
  }
}

}  // namespace
}  // namespace vellumark::app
