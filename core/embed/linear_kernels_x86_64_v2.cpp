// The micro-kernels for the build's floor, x86-64-v2: 128-bit vectors, separate multiply
// and add, and the exact 8-bit dot product of the AVX2 kernels in SSSE3 instructions.
#include <immintrin.h>

#include <cstring>

#include "core/embed/linear_kernels.h"

namespace vellumark::linear_kernels::x86_64_v2 {

struct VF {
  using V = __m128;
  static constexpr size_t W = 4;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V bcast(float x) { return _mm_set1_ps(x); }
  // The product is rounded before the addition, unlike in the fused levels, so the last bits of
  // 32-bit results may differ from theirs.
  static V fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
};

struct VI {
  using V = __m128i;
  static V zero() { return _mm_setzero_si128(); }
  static V load(const int8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V load32(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V bcast4(const int8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_set1_epi32(v);
  }
  static V dot(V acc, V a, V b) {
    // The weight's sign moves to the activation because the multiply wants an unsigned first
    // operand. For w = −128 the absolute value stays 0x80, read as 128, and x = 127 becomes −127:
    // two such products make −32512, still within 16 bits. An activation of −128 would break this,
    // as its negation doesn't fit a byte.
    const V pairs = _mm_maddubs_epi16(_mm_abs_epi8(b), _mm_sign_epi8(a, b));
    // Multiplying by ones adds neighbouring 16-bit sums into 32-bit lanes.
    return _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi16(1)));
  }
  static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
  static VF::V to_float(V v) { return _mm_cvtepi32_ps(v); }
};

constexpr size_t kF32Rows = 6, kQ8Rows = 4;
constexpr bool kUnsigned = false;

#include "core/embed/linear_kernels.inc"

}  // namespace vellumark::linear_kernels::x86_64_v2
