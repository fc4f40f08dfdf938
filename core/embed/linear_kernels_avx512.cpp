// The micro-kernels for AVX-512 with VNNI: 512-bit vectors, 8-bit dot products in one
// instruction (unsigned activations times signed weights).
#include <cstring>

#include "core/embed/linear_kernels.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,bmi,bmi2")
// GCC 12's own _mm512_cvtepi32_ps trips its uninitialised-value warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace vellumark::linear_kernels::avx512 {

struct VF {
  using V = __m512;
  static constexpr size_t W = 16;
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V bcast(float x) { return _mm512_set1_ps(x); }
  // Rounds once, after the addition, so 32-bit products can differ in their last bits from those
  // of a level that rounds the multiplication too.
  static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
  static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
};

struct VI {
  using V = __m512i;
  static V zero() { return _mm512_setzero_si512(); }
  static V load(const int8_t* p) { return _mm512_loadu_si512(p); }
  static V load32(const int32_t* p) { return _mm512_loadu_si512(p); }
  static V bcast4(const int8_t* p) {
    int32_t v;
    // Copying the four codes avoids an aligned or aliased int32_t read from a byte pointer.
    std::memcpy(&v, p, 4);
    return _mm512_set1_epi32(v);
  }
  // The operands can't be swapped: the instruction reads a as unsigned bytes (activations) and b
  // as signed ones (weights). Each lane adds four products in 32 bits without saturating, at the
  // extreme 4 × 255 × −128 = −130560.
  static V dot(V acc, V a, V b) { return _mm512_dpbusd_epi32(acc, a, b); }
  static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
  static VF::V to_float(V v) { return _mm512_cvtepi32_ps(v); }
};

constexpr size_t kF32Rows = 12, kQ8Rows = 12;
// Has to agree with dot, which would read a plain signed code of −1 as 255; stored as code + 128
// it is 127.
constexpr bool kUnsigned = true;

#include "core/embed/linear_kernels.inc"

}  // namespace vellumark::linear_kernels::avx512

#pragma GCC diagnostic pop
#pragma GCC pop_options
