/*
 * Names the instruction-set levels, tests which of them the processor runs, and chooses the vector
 * build for each. The processor checks feed the choice of the best level, which is made once and
 * kept, and the build for AVX2 depends on that choice. Nothing here changes after the first call,
 * so the answers stay the same for the whole run.
 */
#include "core/embed/kernel_level.h"

namespace vellumark {

std::string_view kernel_level_name(KernelLevel level) {
  switch (level) {
    case KernelLevel::kX86_64V2:
      return "x86-64-v2";
    case KernelLevel::kAvx2:
      return "avx2";
    case KernelLevel::kAvx512Vnni:
      return "avx512-vnni";
  }
  return "unknown";
}

std::optional<KernelLevel> parse_kernel_level(std::string_view name) {
  // Comparing with kernel_level_name keeps parsing and printing in step. The match is exact:
  // "avx2" parses, while "AVX2" gives nullopt.
  for (KernelLevel level : {KernelLevel::kX86_64V2, KernelLevel::kAvx2, KernelLevel::kAvx512Vnni})
    if (kernel_level_name(level) == name) return level;
  return std::nullopt;
}

bool cpu_supports(KernelLevel level) {
  // libgcc's checks include the operating system's support (XCR0) for the wider registers.
  __builtin_cpu_init();
  switch (level) {
    case KernelLevel::kX86_64V2:
      return true;
    case KernelLevel::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case KernelLevel::kAvx512Vnni:
      // AVX2 and FMA are required as well, because the AVX-512 kernels are compiled with both
      // enabled.
      return cpu_supports(KernelLevel::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vnni");
  }
  return false;
}

KernelLevel best_kernel_level() {
  // The static is initialised once, even when threads race to it. The tests run fastest first, so
  // the first hit is the best level.
  static const KernelLevel best = [] {
    if (cpu_supports(KernelLevel::kAvx512Vnni)) return KernelLevel::kAvx512Vnni;
    if (cpu_supports(KernelLevel::kAvx2)) return KernelLevel::kAvx2;
    return KernelLevel::kX86_64V2;
  }();
  return best;
}

VectorBuild vector_build_for(KernelLevel level) {
  switch (level) {
    case KernelLevel::kX86_64V2:
      return VectorBuild::kBaseline;
    case KernelLevel::kAvx2:
      __builtin_cpu_init();
      return best_kernel_level() == KernelLevel::kAvx2 && __builtin_cpu_supports("x86-64-v4")
                 ? VectorBuild::kAvx512
                 : VectorBuild::kAvx2;
    case KernelLevel::kAvx512Vnni:
      return VectorBuild::kAvx512;
  }
  return VectorBuild::kBaseline;
}

std::vector<KernelLevel> supported_kernel_levels() {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : {KernelLevel::kX86_64V2, KernelLevel::kAvx2, KernelLevel::kAvx512Vnni})
    if (cpu_supports(level)) levels.push_back(level);
  return levels;
}

}  // namespace vellumark
