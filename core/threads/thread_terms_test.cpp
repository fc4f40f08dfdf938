/*
 * Checks the numbering of terms, their kinds, the merging of cluster counts and the per-event
 * ranges, each on small values built by hand. No store or events are needed, since these types
 * work on plain numbers and texts.
 */
#include "core/threads/thread_terms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Far more terms than the first table holds: every number stays its text's through each
// growth, and a text seen again gets its number back.
TEST(TermTable, NumbersStayWithTheirTextsAsTheTableGrows) {
  TermTable terms;
  // Enough to outgrow the first 1024 slots three times, at 768, 1536 and 3072 terms, ending with
  // 8192 slots.
  constexpr TermId kTerms = 5'000;
  for (TermId i = 0; i < kTerms; ++i) ASSERT_EQ(terms.id("w" + std::to_string(i)), i);
  EXPECT_EQ(terms.size(), kTerms);
  for (TermId i = 0; i < kTerms; ++i) {
    EXPECT_EQ(terms.id("w" + std::to_string(i)), i);
    EXPECT_EQ(terms.name(i), "w" + std::to_string(i));
  }
  // The second pass added nothing, so the next unseen text gets number 5000.
  EXPECT_EQ(terms.id(""), kTerms);
  EXPECT_EQ(terms.name(kTerms), "");
}

TEST(TermTable, KindFollowsTheKeysPrefix) {
  struct Case {
    const char* term;
    bool project, folder, domain;
  } cases[] = {
      {"project:billing", true, false, false}, {"folder:tax", false, true, false},
      {"domain:x.com", false, false, true},    {"projects", false, false, false},
      {"domain", false, false, false},
  };
  TermTable terms;
  // The last two cases lack the colon and must count as plain words although they begin like a
  // key.
  for (const Case& c : cases) {
    const TermId id = terms.id(c.term);
    EXPECT_EQ(terms.is_project(id), c.project) << c.term;
    EXPECT_EQ(terms.is_folder(id), c.folder) << c.term;
    EXPECT_EQ(terms.is_domain(id), c.domain) << c.term;
  }
}

TEST(TermCluster, AbsorbingAddsTheCountsOfSharedFeatures) {
  TermCluster a{{0, 1}, {{1, 2}, {4, 1}, {7, 3}}};
  const TermCluster b{{5}, {{0, 1}, {4, 2}, {9, 1}}};
  // Feature 4 is in both, so 1 and 2 add up to 3; the others keep their counts and fall into place
  // by number.
  a.absorb(b);
  EXPECT_THAT(a.indices, ElementsAre(0, 1, 5));
  EXPECT_THAT(a.counts, ElementsAre(Pair(0, 1), Pair(1, 2), Pair(4, 3), Pair(7, 3), Pair(9, 1)));
  EXPECT_EQ(a.count(4), 3u);
  EXPECT_EQ(a.count(5), 0u);
}

TEST(WindowTerms, EachPositionKeepsItsFeaturesOnceInOrderOfNumber) {
  WindowTerms window;
  std::vector<TermId> features = {7, 2, 7, 5};
  const WordIds words[] = {{3, 4}};
  window.append(features, words);
  std::vector<TermId> none;
  // An event with no features or words still takes a position; otherwise later positions would no
  // longer match their events.
  window.append(none, {});
  ASSERT_EQ(window.size(), 2u);
  EXPECT_THAT(window.features(0), ElementsAre(2, 5, 7));
  EXPECT_EQ(window.words(0).size(), 1u);
  EXPECT_TRUE(window.features(1).empty());
  EXPECT_TRUE(window.words(1).empty());
}

}  // namespace
}  // namespace vellumark
