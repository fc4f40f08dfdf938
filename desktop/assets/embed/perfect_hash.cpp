#include "desktop/assets/embed/perfect_hash.h"

#include <algorithm>
#include <set>

#include "desktop/assets/asset_table.h"

namespace vellumark::app {
namespace {

// Displacements tried per bucket before the table is given one more slot. A bucket of a
// few keys in a table of n slots with k still free fits at a given displacement with a
// chance of about (k/n)^size, so this is only reached for the last buckets of large sets.
constexpr std::uint32_t kTriesPerBucket = 1u << 20;

bool place(std::span<const std::string> keys, std::size_t slot_count,
           const std::vector<std::vector<std::uint32_t>>& buckets,
           std::span<const std::size_t> order, BuiltPerfectHash& out) {
  out.displacements.assign(buckets.size(), 0);
  out.slots.assign(slot_count, PerfectHash::kNoEntry);
  std::vector<std::size_t> taken;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) break;
    bool placed = false;
    for (std::uint32_t d = 1; d < kTriesPerBucket && !placed; ++d) {
      taken.clear();
      for (std::uint32_t k : members) {
        const std::size_t slot = asset_key_hash(keys[k], d) % slot_count;
        if (out.slots[slot] != PerfectHash::kNoEntry ||
            std::ranges::find(taken, slot) != taken.end())
          break;
        taken.push_back(slot);
      }
      if (taken.size() != members.size()) continue;
      for (std::size_t i = 0; i < members.size(); ++i) out.slots[taken[i]] = members[i];
      out.displacements[b] = d;
      placed = true;
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

Result<BuiltPerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
    return fail("the keys are not distinct");
  if (keys.empty()) return BuiltPerfectHash{{0}, {}};
  const std::size_t bucket_count = std::max<std::size_t>(1, keys.size() / 4);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < keys.size(); ++i)
    buckets[asset_key_hash(keys[i], 0) % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  BuiltPerfectHash out;
  for (std::size_t slots = keys.size();; ++slots)
    if (place(keys, slots, buckets, order, out)) return out;
}

}  // namespace vellumark::app
