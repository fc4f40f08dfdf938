// The generator's perfect hash: every key of a set is found at a slot of its own by the
// lookup the program uses, whatever the set's size, and equal keys are refused.
#include "desktop/assets/embed/perfect_hash.h"

#include <gtest/gtest.h>

#include "desktop/assets/asset_table.h"

namespace vellumark::app {
namespace {

std::vector<std::string> paths(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i)
    keys.push_back("/js/views/v" + std::to_string(i) + (i % 3 ? ".js" : ".css"));
  return keys;
}

TEST(PerfectHashTest, EveryKeyHasASlotOfItsOwn) {
  std::vector<std::vector<std::string>> sets;
  for (std::size_t n : {1u, 2u, 3u, 42u, 1000u, 5000u}) sets.push_back(paths(n));
  // Keys that differ only in case, in their last byte or by a slash.
  sets.push_back({"/a.png", "/b.png", "/A.png", "/a.pnG", "/a.png/", "a.png"});
  for (const auto& keys : sets) {
    SCOPED_TRACE(keys.size());
    auto built = build_perfect_hash(keys);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_LE(built->slots.size(), keys.size() + keys.size() / 8) << "the table is nearly full";
    const PerfectHash hash{built->displacements, built->slots};
    for (std::uint32_t i = 0; i < keys.size(); ++i)
      ASSERT_EQ(hash.candidate(keys[i]), i) << keys[i];
  }
}

TEST(PerfectHashTest, EqualKeysAndTheEmptySet) {
  const std::vector<std::string> twice = {"/index.html", "/quick.html", "/index.html"};
  EXPECT_FALSE(build_perfect_hash(twice));
  auto none = build_perfect_hash(std::vector<std::string>{});
  ASSERT_TRUE(none);
  const PerfectHash hash{none->displacements, none->slots};
  EXPECT_EQ(hash.candidate("/index.html"), PerfectHash::kNoEntry);
}

}  // namespace
}  // namespace vellumark::app
