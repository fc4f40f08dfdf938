#include "core/embed/encoder_rows.h"

#include <cmath>

namespace vellumark {
namespace {

constexpr size_t kLanes = 16;

// Always inlined: a call would run the baseline build of the loop from every variant.
[[gnu::always_inline]] inline float lane_sum(const float* x, size_t n) {
  float acc[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) acc[j] += x[i + j];
  float sum = 0;
  for (; i < n; ++i) sum += x[i];
  for (size_t j = 0; j < kLanes; ++j) sum += acc[j];
  return sum;
}

[[gnu::always_inline]] inline float lane_squared_deviation(const float* x, size_t n, float mean) {
  float acc[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) acc[j] += (x[i + j] - mean) * (x[i + j] - mean);
  float sum = 0;
  for (; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
  for (size_t j = 0; j < kLanes; ++j) sum += acc[j];
  return sum;
}

// erf as a rational function of x clamped to [-4, 4] (beyond, erf is ±1 in single
// precision); absolute error below 5e-7. Unlike std::erf it vectorises.
inline float erf_approx(float x) {
  x = x < -4.0f ? -4.0f : (x > 4.0f ? 4.0f : x);
  const float x2 = x * x;
  float p = -2.72614225801306e-10f;
  p = p * x2 + 2.77068142495902e-08f;
  p = p * x2 - 2.10102402082508e-06f;
  p = p * x2 - 5.69250639462346e-05f;
  p = p * x2 - 7.34990630326855e-04f;
  p = p * x2 - 2.95459980854025e-03f;
  p = p * x2 - 1.60960333262415e-02f;
  float q = -1.45660718464996e-05f;
  q = q * x2 - 2.13374055278905e-04f;
  q = q * x2 - 1.68282697438203e-03f;
  q = q * x2 - 7.37332916720468e-03f;
  q = q * x2 - 1.42647390514189e-02f;
  return x * p / q;
}

}  // namespace

VECTOR_CLONES void activate(float* row, size_t width, Activation act) {
  switch (act) {
    case Activation::kGeluErf:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = 0.5f * v * (1.0f + erf_approx(v * 0.70710678118654752f));
      }
      break;
    case Activation::kGeluTanh:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = 0.5f * v * (1.0f + std::tanh(0.7978845608028654f * (v + 0.044715f * v * v * v)));
      }
      break;
    case Activation::kRelu:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = v > 0.0f ? v : 0.0f;
      }
      break;
  }
}

VECTOR_CLONES void add_norm(float* row, const float* residual, const float* gamma,
                            const float* beta, size_t width, float eps) {
  if (residual != nullptr)
    for (size_t i = 0; i < width; ++i) row[i] += residual[i];
  const float mean = lane_sum(row, width) / static_cast<float>(width);
  const float var = lane_squared_deviation(row, width, mean) / static_cast<float>(width);
  const float inv = 1.0f / std::sqrt(var + eps);
  for (size_t i = 0; i < width; ++i) row[i] = (row[i] - mean) * inv * gamma[i] + beta[i];
}

}  // namespace vellumark
