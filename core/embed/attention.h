#pragma once
// Masked self-attention of one head of one text, the encoder's one step that is not a
// product with weights: context = softmax(Q·Kᵀ · scale) · V over the text's own tokens.

#include <cstddef>

#include "core/embed/kernel_level.h"

namespace vellumark {

// Floats of scratch that attend needs for n tokens of a head of d values.
size_t attention_scratch_size(size_t n, size_t d);

// One head over n tokens: row i of Q, K and V starts at q + i·ld (k, v likewise) and has d
// values; row i of the context goes to out + i·ld_out. Each output is one sum in a fixed
// order, so every build of it gives the same bits. Scratch holds
// attention_scratch_size(n, d) floats. The processor must run the build.
void attend(VectorBuild build, const float* q, const float* k, const float* v, size_t ld, size_t n,
            size_t d, float scale, float* scratch, float* out, size_t ld_out);

}  // namespace vellumark
