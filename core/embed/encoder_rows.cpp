#include "core/embed/encoder_rows.h"

#include <cmath>
#include <cstring>

#include "core/embed/vectors.h"

namespace vellumark {
namespace {

// The sums of a LayerNorm run in kLanes partial sums (lane l: the values at l, l + kLanes,
// ...), then the values past the last whole kLanes, then the partial sums in lane order:
// the same bits in every build, whatever its vectors.
constexpr size_t kLanes = 16;

// erf as a rational function of x clamped to [-4, 4] (beyond, erf is ±1 in single
// precision); absolute error below 5e-7. Unlike std::erf it vectorises: T is a float or a
// vector of them, and every lane gets the operations a float alone gets.
template <typename T>
[[gnu::always_inline]] inline T erf_approx(T x) {
  x = x < -4.0f ? T{} - 4.0f : x;
  x = x > 4.0f ? T{} + 4.0f : x;
  const T x2 = x * x;
  T p = T{} - 2.72614225801306e-10f;
  p = p * x2 + 2.77068142495902e-08f;
  p = p * x2 - 2.10102402082508e-06f;
  p = p * x2 - 5.69250639462346e-05f;
  p = p * x2 - 7.34990630326855e-04f;
  p = p * x2 - 2.95459980854025e-03f;
  p = p * x2 - 1.60960333262415e-02f;
  T q = T{} - 1.45660718464996e-05f;
  q = q * x2 - 2.13374055278905e-04f;
  q = q * x2 - 1.68282697438203e-03f;
  q = q * x2 - 7.37332916720468e-03f;
  q = q * x2 - 1.42647390514189e-02f;
  return x * p / q;
}

template <typename T>
[[gnu::always_inline]] inline T gelu_erf(T v) {
  return 0.5f * v * (1.0f + erf_approx(v * 0.70710678118654752f));
}

template <size_t W>
[[gnu::always_inline]] inline void activate_with(float* row, size_t width, Activation act) {
  switch (act) {
    case Activation::kGeluErf: {
      using F = typename Vectors<W>::F;
      size_t i = 0;
      for (; i + W <= width; i += W) {
        F v;
        std::memcpy(&v, row + i, sizeof(F));
        v = gelu_erf(v);
        std::memcpy(row + i, &v, sizeof(F));
      }
      for (; i < width; ++i) row[i] = gelu_erf(row[i]);
      break;
    }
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

// The partial sums, kLanes / W registers of W lanes, added up in lane order after `sum`.
template <size_t W>
[[gnu::always_inline]] inline float in_lane_order(float sum, const typename Vectors<W>::F* acc) {
  for (size_t l = 0; l < kLanes; ++l) sum += acc[l / W][l % W];
  return sum;
}

// The residual sum goes with the first pass over the row (the mean's), so the row is read
// three times, not four.
template <size_t W>
[[gnu::always_inline]] inline void add_norm_with(float* row, const float* residual,
                                                 const float* gamma, const float* beta,
                                                 size_t width, float eps) {
  using F = typename Vectors<W>::F;
  constexpr size_t kParts = kLanes / W;
  F acc[kParts] = {};
  size_t i = 0;
  for (; i + kLanes <= width; i += kLanes)
#pragma GCC unroll 4
    for (size_t part = 0; part < kParts; ++part) {
      F x, r;
      std::memcpy(&x, row + i + part * W, sizeof(F));
      if (residual != nullptr) {
        std::memcpy(&r, residual + i + part * W, sizeof(F));
        x += r;
        std::memcpy(row + i + part * W, &x, sizeof(F));
      }
      acc[part] += x;
    }
  float tail = 0;
  for (size_t t = i; t < width; ++t) tail += residual != nullptr ? (row[t] += residual[t]) : row[t];
  const float mean = in_lane_order<W>(tail, acc) / static_cast<float>(width);
  const F mean_v = F{} + mean;
  for (size_t part = 0; part < kParts; ++part) acc[part] = F{};
  for (i = 0; i + kLanes <= width; i += kLanes)
#pragma GCC unroll 4
    for (size_t part = 0; part < kParts; ++part) {
      F x;
      std::memcpy(&x, row + i + part * W, sizeof(F));
      const F d = x - mean_v;
      acc[part] += d * d;
    }
  tail = 0;
  for (size_t t = i; t < width; ++t) tail += (row[t] - mean) * (row[t] - mean);
  const float var = in_lane_order<W>(tail, acc) / static_cast<float>(width);
  const float inv = 1.0f / std::sqrt(var + eps);
  for (size_t t = 0; t < width; ++t) row[t] = (row[t] - mean) * inv * gamma[t] + beta[t];
}

#if VECTOR_BUILDS
VECTOR_TARGET_AVX512 void activate_avx512(float* row, size_t width, Activation act) {
  activate_with<16>(row, width, act);
}
VECTOR_TARGET_AVX2 void activate_avx2(float* row, size_t width, Activation act) {
  activate_with<8>(row, width, act);
}
VECTOR_TARGET_AVX512 void add_norm_avx512(float* row, const float* residual, const float* gamma,
                                          const float* beta, size_t width, float eps) {
  add_norm_with<16>(row, residual, gamma, beta, width, eps);
}
VECTOR_TARGET_AVX2 void add_norm_avx2(float* row, const float* residual, const float* gamma,
                                      const float* beta, size_t width, float eps) {
  add_norm_with<8>(row, residual, gamma, beta, width, eps);
}
#endif
void activate_baseline(float* row, size_t width, Activation act) {
  activate_with<4>(row, width, act);
}
void add_norm_baseline(float* row, const float* residual, const float* gamma, const float* beta,
                       size_t width, float eps) {
  add_norm_with<4>(row, residual, gamma, beta, width, eps);
}

}  // namespace

void activate(VectorBuild build, float* row, size_t width, Activation act) {
  switch (build) {
#if VECTOR_BUILDS
    case VectorBuild::kAvx512:
      return activate_avx512(row, width, act);
    case VectorBuild::kAvx2:
      return activate_avx2(row, width, act);
#endif
    default:
      return activate_baseline(row, width, act);
  }
}

void add_norm(VectorBuild build, float* row, const float* residual, const float* gamma,
              const float* beta, size_t width, float eps) {
  switch (build) {
#if VECTOR_BUILDS
    case VectorBuild::kAvx512:
      return add_norm_avx512(row, residual, gamma, beta, width, eps);
    case VectorBuild::kAvx2:
      return add_norm_avx2(row, residual, gamma, beta, width, eps);
#endif
    default:
      return add_norm_baseline(row, residual, gamma, beta, width, eps);
  }
}

}  // namespace vellumark
