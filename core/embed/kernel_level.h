#pragma once
// The instruction-set levels the encoder's products are built for, and which of them this
// processor runs. The build's floor is x86-64-v2; the faster levels are compiled into the
// same program and picked at run time, so no setting or launcher is needed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

enum class KernelLevel {
  kX86_64V2,    // SSE4.2: 128-bit vectors, no fused multiply-add
  kAvx2,        // AVX2 with FMA: 256-bit vectors
  kAvx512Vnni,  // AVX-512 (F, BW, VL, DQ) with VNNI: 512-bit vectors, 8-bit dot products
};

// "x86-64-v2", "avx2", "avx512-vnni".
std::string_view kernel_level_name(KernelLevel level);
std::optional<KernelLevel> parse_kernel_level(std::string_view name);

// Whether this processor and its operating system run the level's instructions.
bool cpu_supports(KernelLevel level);

// The fastest level this processor runs (x86-64-v2 at least: the program needs it anyway).
KernelLevel best_kernel_level();

// Every level this processor runs, slowest first.
std::vector<KernelLevel> supported_kernel_levels();

// The builds of the encoder's steps beside the products (attention, LayerNorm, the
// activation): the baseline, x86-64-v3 (AVX2 with FMA) and x86-64-v4 (AVX-512). Every build
// gives the same bits; they differ in the width of their vectors and in how many sums they
// keep side by side in their registers.
enum class VectorBuild { kBaseline, kAvx2, kAvx512 };

// The build that goes with a kernel level: the baseline with x86-64-v2, x86-64-v4 with
// avx512-vnni, and with avx2 the x86-64-v4 build only where avx2 is the best level of a
// processor that runs AVX-512 without VNNI (its products have no AVX-512 build of their
// own), else the x86-64-v3 build. Forcing a level below the processor's best thus runs
// that level's build throughout.
VectorBuild vector_build_for(KernelLevel level);

}  // namespace vellumark
