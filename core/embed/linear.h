#pragma once
// The encoder's products y = x·Wᵀ + b with the weights packed once, at load, for one
// kernel level, in 32-bit floats or in 8 bits.
//
// Packing: the output columns are cut into panels of panel_width() columns; a panel holds,
// for every step along the input, its columns side by side, so the micro-kernel reads the
// weights as one stream. In 8 bits a step is four inputs (one 32-bit lane per column, as
// the VNNI dot product wants them) and the weights are signed: code = q − 128.
//
// The 8-bit product quantises its input per row (dynamic, symmetric: one scale per row,
// codes in [−127, 127]), sums the 8-bit products exactly in 32-bit integers at every level,
// and scales the sum in floats: y = sum · row scale · column scale + b. Every level thus
// gives the same bits for the same input. The 32-bit product sums each output along the
// input in order, with fused multiply-adds where the level has them.
//
// All functions are pure; packed weights are immutable and may be shared between threads.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/embed/kernel_level.h"

namespace vellumark {

// Storage that starts on a cache line. A panel is a whole number of 64-byte lines, so every
// panel then starts on one too and the kernels' vector loads of weights never split a line
// (the standard allocator starts a block 16 bytes into one).
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};
template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

struct PackedLinear {
  size_t in = 0, out = 0;
  KernelLevel level = KernelLevel::kX86_64V2;
  bool eight_bit = false;
  size_t width = 0;             // columns per panel
  size_t depth = 0;             // steps along the input: in, or in/4 rounded up in 8 bits
  CacheLineVector<float> f32;   // panels × depth × width
  CacheLineVector<int8_t> q8;   // panels × depth × width × 4
  std::vector<float> scale;     // per column (8 bits), padded to whole panels
  std::vector<int32_t> offset;  // per column: 128 × Σ code, for unsigned activations
  std::vector<float> bias;      // padded to whole panels

  size_t panels() const { return (out + width - 1) / width; }
};

// Rows of activations quantised for one 8-bit product: codes[row × stride + i] (any value
// past the input width: the packed weights are zero there); at levels whose dot product takes
// unsigned activations they are stored as code + 128.
struct QuantizedRows {
  size_t stride = 0;
  std::vector<int8_t> codes;
  std::vector<float> scales;

  // Makes room for `rows` rows of `width` inputs for products of the given kind.
  void reset(size_t rows, size_t width);
};

PackedLinear pack_linear(const float* weight, const float* bias, size_t in, size_t out,
                         KernelLevel level);
// codes[o × in + i] = q − 128 of the published 8-bit weight; one scale per output row.
PackedLinear pack_linear_8bit(const int8_t* codes, const float* row_scales, const float* bias,
                              size_t in, size_t out, KernelLevel level);

// Rows the micro-kernel computes at once: tiles of rows are best made a multiple of it.
size_t micro_rows(const PackedLinear& linear);

// Quantises rows [first, first + count) of x (row stride ldx, `width` values each) into
// q's rows of the same numbers, for products packed at `level`.
void quantize_rows(const float* x, size_t ldx, size_t first, size_t count, size_t width,
                   KernelLevel level, QuantizedRows& q);

// y[r, c] = x[r]·W[c] + b[c] for rows [r0, r1) and the columns of panels [p0, p1); y and x
// are whole matrices with row strides ldy and ldx.
void linear_tile(const PackedLinear& linear, const float* x, size_t ldx, size_t r0, size_t r1,
                 size_t p0, size_t p1, float* y, size_t ldy);
void linear_tile(const PackedLinear& linear, const QuantizedRows& x, size_t r0, size_t r1,
                 size_t p0, size_t p1, float* y, size_t ldy);

}  // namespace vellumark
