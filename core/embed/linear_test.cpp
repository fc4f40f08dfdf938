#include "core/embed/linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vellumark {
namespace {

struct Shape {
  size_t rows, in, out;
};

// Shapes that leave every kind of remainder: rows not a multiple of any micro-kernel,
// inputs not a multiple of four, outputs ending inside a panel, and one of the model's own.
const Shape kShapes[] = {{1, 1, 1},    {5, 7, 9},     {13, 33, 70},
                         {27, 64, 33}, {12, 384, 96}, {50, 130, 200}};

std::vector<float> random_values(size_t n, uint32_t seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, scale);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

std::vector<float> run_f32(const PackedLinear& l, const std::vector<float>& x, size_t rows) {
  std::vector<float> y(rows * l.out, NAN);
  // Two tiles of rows and of panels, so the tile edges are covered too.
  const size_t rh = rows / 2, ph = l.panels() / 2;
  for (auto [r0, r1] : {std::pair{size_t{0}, rh}, std::pair{rh, rows}})
    for (auto [p0, p1] : {std::pair{size_t{0}, ph}, std::pair{ph, l.panels()}})
      if (r1 > r0 && p1 > p0) linear_tile(l, x.data(), l.in, r0, r1, p0, p1, y.data(), l.out);
  return y;
}

std::vector<float> run_q8(const PackedLinear& l, const std::vector<float>& x, size_t rows) {
  QuantizedRows q;
  q.reset(rows, l.in);
  quantize_rows(x.data(), l.in, 0, rows, l.in, l.level, q);
  std::vector<float> y(rows * l.out, NAN);
  const size_t rh = rows / 2, ph = l.panels() / 2;
  for (auto [r0, r1] : {std::pair{size_t{0}, rh}, std::pair{rh, rows}})
    for (auto [p0, p1] : {std::pair{size_t{0}, ph}, std::pair{ph, l.panels()}})
      if (r1 > r0 && p1 > p0) linear_tile(l, q, r0, r1, p0, p1, y.data(), l.out);
  return y;
}

TEST(LinearTest, FloatProductsMatchAPlainSumAtEveryLevel) {
  for (KernelLevel level : supported_kernel_levels()) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::string(kernel_level_name(level)) + " " + std::to_string(s.rows) + "x" +
                   std::to_string(s.in) + "x" + std::to_string(s.out));
      auto x = random_values(s.rows * s.in, 1), w = random_values(s.out * s.in, 2),
           b = random_values(s.out, 3);
      auto l = pack_linear(w.data(), b.data(), s.in, s.out, level);
      auto y = run_f32(l, x, s.rows);
      for (size_t r = 0; r < s.rows; ++r)
        for (size_t o = 0; o < s.out; ++o) {
          double sum = b[o], magnitude = std::abs(b[o]);
          for (size_t k = 0; k < s.in; ++k) {
            sum += static_cast<double>(x[r * s.in + k]) * w[o * s.in + k];
            magnitude += std::abs(static_cast<double>(x[r * s.in + k]) * w[o * s.in + k]);
          }
          ASSERT_NEAR(y[r * s.out + o], sum, 1e-6 * magnitude + 1e-7) << r << "," << o;
        }
    }
  }
}

// The 8-bit product is the exact integer sum of the row's codes times the weight codes,
// scaled: every level gives the same bits, and they equal this plain computation.
TEST(LinearTest, EightBitProductsAreExactAndAlikeAtEveryLevel) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.in) + "x" + std::to_string(s.out));
    auto x = random_values(s.rows * s.in, 4, 3.0f), b = random_values(s.out, 5);
    std::mt19937 rng(6);
    std::vector<int8_t> codes(s.out * s.in);
    for (auto& c : codes) c = static_cast<int8_t>(static_cast<int>(rng() % 256) - 128);
    codes[0] = -128;  // the extreme code, whose magnitude does not fit a signed byte
    auto scales = random_values(s.out, 7, 0.01f);
    for (float& sc : scales) sc = std::abs(sc) + 1e-4f;
    x[0] = -x[0];  // and an activation of the row's largest magnitude, negative or not

    std::vector<float> expected(s.rows * s.out);
    for (size_t r = 0; r < s.rows; ++r) {
      float max = 0;
      for (size_t k = 0; k < s.in; ++k) max = std::max(max, std::abs(x[r * s.in + k]));
      const float inverse = 127.0f / max, row_scale = max / 127.0f;
      for (size_t o = 0; o < s.out; ++o) {
        int64_t dot = 0;
        for (size_t k = 0; k < s.in; ++k) {
          const float q = std::nearbyint(x[r * s.in + k] * inverse);
          EXPECT_LE(std::abs(q), 127.0f);
          dot += static_cast<int64_t>(q) * codes[o * s.in + k];
        }
        expected[r * s.out + o] = static_cast<float>(dot) * row_scale * scales[o] + b[o];
      }
    }
    for (KernelLevel level : supported_kernel_levels()) {
      SCOPED_TRACE(kernel_level_name(level));
      auto l = pack_linear_8bit(codes.data(), scales.data(), b.data(), s.in, s.out, level);
      EXPECT_EQ(run_q8(l, x, s.rows), expected);
    }
  }
}

TEST(LinearTest, AllZeroRowQuantisesToZeros) {
  const size_t in = 10, out = 3;
  std::vector<float> x(2 * in, 0.0f);
  for (size_t k = 0; k < in; ++k) x[in + k] = static_cast<float>(k);
  std::vector<int8_t> codes(out * in, 5);
  std::vector<float> scales(out, 0.5f), b = {1.0f, -2.0f, 0.25f};
  for (KernelLevel level : supported_kernel_levels()) {
    auto l = pack_linear_8bit(codes.data(), scales.data(), b.data(), in, out, level);
    auto y = run_q8(l, x, 2);
    EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + out), b) << kernel_level_name(level);
    EXPECT_FLOAT_EQ(y[out], 45.0f * 5 * 0.5f + 1.0f) << kernel_level_name(level);
  }
}

}  // namespace
}  // namespace vellumark
