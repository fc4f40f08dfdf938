#pragma once
// Building the asset table's perfect hash (asset_table.h's PerfectHash) for a fixed set of
// keys, by hash and displace: the keys fall into buckets by their seed-0 hash; the biggest
// buckets first, each bucket gets the smallest displacement that puts all its keys into
// slots still free. With as many slots as keys the table has no gaps.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace vellumark::app {

struct BuiltPerfectHash {
  std::vector<std::uint32_t> displacements;
  // The index into `keys` placed in each slot.
  std::vector<std::uint32_t> slots;
};

// Fails when two keys are equal (no placement can tell them apart).
Result<BuiltPerfectHash> build_perfect_hash(std::span<const std::string> keys);

}  // namespace vellumark::app
