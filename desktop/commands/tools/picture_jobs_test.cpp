#include "desktop/commands/tools/picture_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumark::app {
namespace {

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

}  // namespace
}  // namespace vellumark::app
