// The micro-kernels for AVX2 with FMA: 256-bit vectors. The 8-bit dot product is exact
// without VNNI: |w| (at most 128, unsigned) times x with w's sign (|x| <= 127) keeps each
// pair's sum within 16 bits, so the saturating pair multiply never saturates.
#include <cstring>

#include "core/embed/linear_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,bmi,bmi2")
#include <immintrin.h>

namespace vellumark::linear_kernels::avx2 {

struct VF {
  using V = __m256;
  static constexpr size_t W = 8;
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V bcast(float x) { return _mm256_set1_ps(x); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
};

struct VI {
  using V = __m256i;
  static V zero() { return _mm256_setzero_si256(); }
  static V load(const int8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static V load32(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static V bcast4(const int8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm256_set1_epi32(v);
  }
  static V dot(V acc, V a, V b) {
    const V pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(b), _mm256_sign_epi8(a, b));
    return _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
  }
  static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  static VF::V to_float(V v) { return _mm256_cvtepi32_ps(v); }
};

constexpr size_t kF32Rows = 6, kQ8Rows = 4;
constexpr bool kUnsigned = false;

#include "core/embed/linear_kernels.inc"

}  // namespace vellumark::linear_kernels::avx2

#pragma GCC pop_options
