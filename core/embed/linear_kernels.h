#pragma once
// The micro-kernels of the packed products, one set per kernel level, each built from
// linear_kernels.inc with its own instruction set (linear_kernels_<level>.cpp). Only
// linear.cpp calls them, after checking that the processor runs the level.

#include <cstddef>
#include <cstdint>

#include "core/embed/linear.h"

namespace vellumark::linear_kernels {

struct Geometry {
  size_t f32_width, f32_rows;  // panel columns and micro-kernel rows, 32-bit products
  size_t q8_width, q8_rows;    // the same for 8-bit products
  bool unsigned_activations;   // 8-bit activations stored as code + 128
};

// The 32-bit products pack a tile's rows in chunks of this many steps along the input.
constexpr size_t f32_chunk_steps = 16;

// Room for a tile's packed rows in 32-bit products: whole micro-kernel blocks of whole
// chunks, in floats.
inline size_t f32_scratch_floats(size_t rows, size_t depth, size_t micro_rows) {
  return (rows + micro_rows - 1) / micro_rows * micro_rows *
         ((depth + f32_chunk_steps - 1) / f32_chunk_steps * f32_chunk_steps);
}

// x and y point at the tile's first row; the tile has `rows` rows and the columns of
// panels [p0, p1). Scratch is the calling thread's own, 64-byte aligned: room for the
// tile's packed rows (f32_scratch_floats), or for its rows in whole micro-kernel blocks of
// 4-byte groups of 8-bit codes.
#define VELLUMARK_DECLARE_LEVEL(ns)                                                        \
  namespace ns {                                                                           \
  extern const Geometry geometry;                                                          \
  void f32_tile(const PackedLinear& l, const float* x, size_t ldx, size_t rows, size_t p0, \
                size_t p1, float* y, size_t ldy, float* scratch);                          \
  void q8_tile(const PackedLinear& l, const int8_t* x, size_t ldx, const float* x_scales,  \
               size_t rows, size_t p0, size_t p1, float* y, size_t ldy, void* scratch);    \
  }
VELLUMARK_DECLARE_LEVEL(x86_64_v2)
VELLUMARK_DECLARE_LEVEL(avx2)
VELLUMARK_DECLARE_LEVEL(avx512)
#undef VELLUMARK_DECLARE_LEVEL

}  // namespace vellumark::linear_kernels
