#pragma once
// The encoder's steps on whole rows of activations, beside the products: the activation
// function, the residual sum with LayerNorm, and the prefetch of rows written by other
// threads. Each is built for every VectorBuild and run in the one the caller names (which
// the processor must run); every build gives the same bits, since no sum is reordered (the
// loops run in a fixed number of partial sums whatever the vector width, and nothing is
// fused).

#include <cstddef>

#include "core/embed/kernel_level.h"

namespace vellumark {

enum class Activation { kGeluErf, kGeluTanh, kRelu };

// row = act(row), in place.
void activate(VectorBuild build, float* row, size_t width, Activation act);

// row = LayerNorm(row + residual) with the given gain and shift; the residual may be null.
void add_norm(VectorBuild build, float* row, const float* residual, const float* gamma,
              const float* beta, size_t width, float eps);

// Asks for the lines of a row of d values (of Q, K or V, or a residual) ahead of their use.
// Those rows were just written by whichever threads computed them, so they come from another
// core's cache; asked for one at a time, as the loops reach them, each would stall the loop
// in turn.
inline void prefetch_row(const float* row, size_t d) {
  constexpr size_t kLineFloats = 16;
  auto prefetch = [](const float* p) {
#if defined(__x86_64__) && defined(__GNUC__)
    // An instruction the compiler has to keep: GCC deletes a loop whose only statements
    // are __builtin_prefetch, as it does these loops over lines and rows.
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
  };
  for (size_t c = 0; c < d; c += kLineFloats) prefetch(row + c);
  prefetch(row + d - 1);
}

}  // namespace vellumark
