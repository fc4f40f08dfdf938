/*
 * Packs weight matrices into panels and sends tiles of a product to the kernels of the level
 * recorded in the packed matrix. An 8-bit product needs its steps in order: reset the
 * QuantizedRows, quantise the rows for the level the weights were packed at, then run the tiles.
 * Packing and quantising must agree on the level, since it decides whether activations carry an
 * offset of 128 that the weights' column sums cancel. Packed rows go into a scratch buffer that
 * each thread keeps for itself.
 */
#include "core/embed/linear.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/embed/linear_kernels.h"
#include "core/embed/vectors.h"

namespace vellumark {
namespace {

const linear_kernels::Geometry& geometry(KernelLevel level) {
  switch (level) {
    case KernelLevel::kAvx512Vnni:
      return linear_kernels::avx512::geometry;
    case KernelLevel::kAvx2:
      return linear_kernels::avx2::geometry;
    case KernelLevel::kX86_64V2:
      break;
  }
  return linear_kernels::x86_64_v2::geometry;
}

size_t round_up(size_t n, size_t step) {
  // Rounds up to a multiple of step, which must not be zero: 33 with a step of 4 gives 36 / 4 * 4
  // = 36.
  return (n + step - 1) / step * step;
}

// A null bias becomes zeros, and the zero padding gives the unused columns of the last panel a
// value to read.
std::vector<float> padded_bias(const float* bias, size_t out, size_t padded) {
  std::vector<float> b(padded, 0.0f);
  if (bias != nullptr) std::copy(bias, bias + out, b.begin());
  return b;
}

// The calling thread's scratch for the rows of a tile, aligned to a cache line so that
// each packed chunk of a row is one line.
void* tile_scratch(size_t bytes) {
  thread_local std::vector<float> buffer;
  // The 16 spare floats are 64 bytes, enough for the rounding up below, which moves the start by
  // at most 63. The buffer only grows, and a later call on the same thread hands out the same
  // memory or replaces it, so the pointer is good only until then.
  const size_t floats = (bytes + sizeof(float) - 1) / sizeof(float) + 16;
  if (buffer.size() < floats) buffer.resize(floats);
  const auto at = reinterpret_cast<uintptr_t>(buffer.data());
  return reinterpret_cast<void*>((at + 63) & ~uintptr_t{63});
}

// One row to 8-bit codes. Only exact operations (the largest magnitude, found on the bit
// patterns, one product per value, rounding by adding and removing 1.5 × 2^23), so every
// clone gives the same codes; the loops are written so that each one vectorises.
VECTOR_CLONES float quantize_row(const float* x, size_t width, int8_t* codes, bool offset) {
  // For floats without their sign, the order of the bit patterns is the order of the values.
  uint32_t max_bits = 0;
  for (size_t i = 0; i < width; ++i) {
    uint32_t bits;
    std::memcpy(&bits, x + i, 4);
    bits &= 0x7fffffffu;
    max_bits = bits > max_bits ? bits : max_bits;
  }
  const float max = std::bit_cast<float>(max_bits);
  // A zero maximum would divide by zero below. NaN patterns sort above infinity, so a single NaN
  // or infinity in the row also ends here. The row becomes zero codes (0x80 is 0 + 128) with a
  // scale of 0.
  if (max_bits == 0 || !std::isfinite(max)) {
    std::memset(codes, offset ? 0x80 : 0, width);
    return 0.0f;
  }
  const float inverse = 127.0f / max;
  const int32_t bias = offset ? 128 : 0;
  for (size_t i = 0; i < width; ++i) {
    // At 1.5 × 2^23 neighbouring floats are 1 apart, so the addition itself rounds to the nearest
    // integer, ties to even. With max = 2, x = 0.5 gives 0.5 × 63.5 = 31.75, hence 32. Letting the
    // compiler reassociate the sum would remove the rounding.
    const float r = (x[i] * inverse + 12582912.0f) - 12582912.0f;
    // With the offset, 32 becomes 160, stored as the byte −96, which an unsigned read sees as 160
    // again.
    codes[i] = static_cast<int8_t>(static_cast<int32_t>(r) + bias);
  }
  return max / 127.0f;
}

}  // namespace

void QuantizedRows::reset(size_t rows, size_t width) {
  // Nothing is cleared: every row is written before it is read, and the codes past the
  // width meet weights of zero.
  stride = round_up(std::max<size_t>(width, 1), 4);
  codes.resize(rows * stride);
  scales.resize(rows);
}

// Output o goes to lane o % width of panel o / width: with 16 columns per panel, output 18 is lane
// 2 of panel 1. Lanes past the last output keep the zeros of the assign.
PackedLinear pack_linear(const float* weight, const float* bias, size_t in, size_t out,
                         KernelLevel level) {
  PackedLinear l;
  l.in = in, l.out = out, l.level = level;
  l.width = geometry(level).f32_width;
  l.depth = in;
  const size_t panels = l.panels();
  l.f32.assign(panels * in * l.width, 0.0f);
  for (size_t o = 0; o < out; ++o) {
    const size_t p = o / l.width, lane = o % l.width;
    float* panel = l.f32.data() + p * in * l.width;
    for (size_t k = 0; k < in; ++k) panel[k * l.width + lane] = weight[o * in + k];
  }
  l.bias = padded_bias(bias, out, panels * l.width);
  return l;
}

PackedLinear pack_linear_8bit(const int8_t* codes, const float* row_scales, const float* bias,
                              size_t in, size_t out, KernelLevel level) {
  PackedLinear l;
  l.in = in, l.out = out, l.level = level, l.eight_bit = true;
  l.width = geometry(level).q8_width;
  l.depth = (in + 3) / 4;
  const size_t panels = l.panels();
  l.q8.assign(panels * l.depth * l.width * 4, 0);
  l.scale.assign(panels * l.width, 0.0f);
  l.offset.assign(panels * l.width, 0);
  for (size_t o = 0; o < out; ++o) {
    const size_t p = o / l.width, lane = o % l.width;
    int8_t* panel = l.q8.data() + p * l.depth * l.width * 4;
    int32_t sum = 0;
    for (size_t k = 0; k < in; ++k) {
      const int8_t w = codes[o * in + k];
      // Groups of four inputs stay together within a lane. With a width of 16, input 6 of lane 2
      // lands at ((1 × 16) + 2) × 4 + 2 = 74.
      panel[((k / 4) * l.width + lane) * 4 + k % 4] = w;
      sum += w;
    }
    l.scale[o] = row_scales[o];
    // Activations stored as c + 128 add 128 × Σw to the dot product, and this is the amount to
    // take off. For c = 10 and w = 3, 138 × 3 = 414, less 384, is 30.
    l.offset[o] = geometry(level).unsigned_activations ? 128 * sum : 0;
  }
  l.bias = padded_bias(bias, out, panels * l.width);
  return l;
}

size_t micro_rows(const PackedLinear& linear) {
  const auto& g = geometry(linear.level);
  return linear.eight_bit ? g.q8_rows : g.f32_rows;
}

void quantize_rows(const float* x, size_t ldx, size_t first, size_t count, size_t width,
                   KernelLevel level, QuantizedRows& q) {
  // q must already have been reset for these rows. Each row writes just its own codes and scale,
  // so separate ranges can be quantised at the same time.
  const bool offset = geometry(level).unsigned_activations;
  for (size_t r = first; r < first + count; ++r)
    q.scales[r] = quantize_row(x + r * ldx, width, q.codes.data() + r * q.stride, offset);
}

void linear_tile(const PackedLinear& l, const float* x, size_t ldx, size_t r0, size_t r1, size_t p0,
                 size_t p1, float* y, size_t ldy) {
  const size_t rows = r1 - r0;
  float* scratch = static_cast<float*>(tile_scratch(
      linear_kernels::f32_scratch_floats(rows, l.depth, micro_rows(l)) * sizeof(float)));
  // Only the rows are offset here; the kernels get p0 and p1 and find the columns themselves.
  const float* xt = x + r0 * ldx;
  float* yt = y + r0 * ldy;
  switch (l.level) {
    case KernelLevel::kAvx512Vnni:
      return linear_kernels::avx512::f32_tile(l, xt, ldx, rows, p0, p1, yt, ldy, scratch);
    case KernelLevel::kAvx2:
      return linear_kernels::avx2::f32_tile(l, xt, ldx, rows, p0, p1, yt, ldy, scratch);
    case KernelLevel::kX86_64V2:
      return linear_kernels::x86_64_v2::f32_tile(l, xt, ldx, rows, p0, p1, yt, ldy, scratch);
  }
}

void linear_tile(const PackedLinear& l, const QuantizedRows& x, size_t r0, size_t r1, size_t p0,
                 size_t p1, float* y, size_t ldy) {
  const size_t rows = r1 - r0, mr = micro_rows(l);
  // Rows are rounded up to whole micro-kernel blocks, four bytes per step: 13 rows in blocks of 12
  // take room for 24.
  void* scratch = tile_scratch(round_up(rows, mr) * l.depth * 4);
  const int8_t* xt = x.codes.data() + r0 * x.stride;
  const float* scales = x.scales.data() + r0;
  float* yt = y + r0 * ldy;
  switch (l.level) {
    case KernelLevel::kAvx512Vnni:
      return linear_kernels::avx512::q8_tile(l, xt, x.stride, scales, rows, p0, p1, yt, ldy,
                                             scratch);
    case KernelLevel::kAvx2:
      return linear_kernels::avx2::q8_tile(l, xt, x.stride, scales, rows, p0, p1, yt, ldy, scratch);
    case KernelLevel::kX86_64V2:
      return linear_kernels::x86_64_v2::q8_tile(l, xt, x.stride, scales, rows, p0, p1, yt, ldy,
                                                scratch);
  }
}

}  // namespace vellumark
