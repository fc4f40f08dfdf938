#include "core/library/human_size.h"

#include <fmt/format.h>

#include <algorithm>

namespace vellumark {

std::string human_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto n = static_cast<double>(bytes);
  if (bytes >= kGiB) return fmt::format("{:.1f} GB", n / static_cast<double>(kGiB));
  if (bytes < kMiB) return fmt::format("{:.0f} KB", std::max(n / static_cast<double>(kKiB), 1.0));
  return fmt::format("{:.0f} MB", n / static_cast<double>(kMiB));
}

}  // namespace vellumark
