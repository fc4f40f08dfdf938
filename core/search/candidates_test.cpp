#include "core/search/candidates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/store/bit_index.h"
#include "core/store/event_vectors.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

// Always embeds to the first axis, so a stored vector's cosine is its first component.
class AxisEmbedder : public Embedder {
 public:
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < texts.size(); ++i) {
      std::vector<float> v(kEmbeddingDim, 0.0f);
      v[0] = 1.0f;
      out.push_back(std::move(v));
    }
    return out;
  }
};

class CandidatesTest : public ::testing::Test {
 protected:
  testing::TestStore t;

  std::int64_t add_text(const std::string& text, SourceType source = SourceType::browser) {
    Event e = testing::make_event(source, EventType::visited, testing::at("2026-03-10T09:00:00Z"));
    e.extracted_text = text;
    return *t.store.insert_event(e);
  }

  // A stored vector whose cosine with the first axis is `similarity`.
  std::int64_t add_vector(double similarity) {
    std::int64_t id = add_text("x");
    std::vector<float> v(kEmbeddingDim, 0.0f);
    v[0] = static_cast<float>(similarity);
    v[1] = static_cast<float>(std::sqrt(1 - similarity * similarity));
    auto insert = t.store.conn().prepare("INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)");
    EXPECT_TRUE(insert->bind_all(
        id, Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4}}));
    EXPECT_TRUE(insert->run());
    std::string bits = sign_bits_blob(v.data(), v.size());
    auto insert_bits =
        t.store.conn().prepare("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))");
    EXPECT_TRUE(insert_bits->bind_all(
        id, Blob{{reinterpret_cast<const std::uint8_t*>(bits.data()), bits.size()}}));
    EXPECT_TRUE(insert_bits->run());
    return id;
  }
};

TEST_F(CandidatesTest, MeaningSharesByRankWithAThreshold) {
  std::int64_t ids[5];
  double sims[5] = {0.24, 0.8, 0.1, 0.6, 0.3};
  for (int i = 0; i < 5; ++i) ids[i] = add_vector(sims[i]);
  AxisEmbedder embedder;
  CandidateQuery q;
  q.embedder = &embedder;
  q.meaning_text = "anything";
  auto set = search_candidates(t.store, q);
  ASSERT_TRUE(set) << to_string(set.error());
  EXPECT_EQ(set->scores.size(), 3u);
  EXPECT_DOUBLE_EQ(set->scores.at(ids[1]).score, 1.0 / 60);
  EXPECT_DOUBLE_EQ(set->scores.at(ids[3]).score, 1.0 / 61);
  EXPECT_DOUBLE_EQ(set->scores.at(ids[4]).score, 1.0 / 62);
  EXPECT_TRUE(set->scores.at(ids[1]).by_meaning);
  EXPECT_FALSE(set->scores.at(ids[1]).by_keyword);
  EXPECT_FALSE(set->scores.count(ids[0]));
  EXPECT_TRUE(set->all_terms_ids.empty());

  // A deletion empties the loaded index; the next search loads it again.
  {
    std::lock_guard lock(t.store.bit_index_mutex());
    EXPECT_TRUE(t.store.bit_index());
    t.store.bit_index().reset();
  }
  q.meaning_text = "   ";
  auto blank = search_candidates(t.store, q);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->scores.empty());
}

// Enough vectors that the search reads them on the store's extra readers while it checks the
// filter; inside an open transaction it reads them on the store's connection alone. Both give
// the same candidates, and both drop what the filter leaves out (system rows, events gone).
TEST_F(CandidatesTest, MeaningSideIsTheSameOnTheReadersAsOnOneConnection) {
  auto add = [&](double similarity, SourceType source) {
    std::int64_t id = add_text("x", source);
    std::vector<float> v(kEmbeddingDim, 0.0f);
    v[0] = static_cast<float>(similarity);
    v[1] = static_cast<float>(std::sqrt(1 - similarity * similarity));
    EXPECT_TRUE(store_event_vector(t.store, id, v));
    return id;
  };
  std::vector<std::int64_t> kept;
  for (int i = 0; i < 300; ++i) kept.push_back(add(0.2 + 0.7 * i / 300.0, SourceType::browser));
  const std::int64_t system = add(0.99, SourceType::system);
  const std::int64_t gone = add(0.98, SourceType::browser);
  ASSERT_TRUE(t.store.conn().execute("DELETE FROM events WHERE id = ?", gone));

  AxisEmbedder embedder;
  CandidateQuery q;
  q.embedder = &embedder;
  q.meaning_text = "anything";
  auto parallel = search_candidates(t.store, q);
  ASSERT_TRUE(parallel) << to_string(parallel.error());
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  auto single = search_candidates(t.store, q);
  ASSERT_TRUE(t.store.conn().exec("ROLLBACK"));
  ASSERT_TRUE(single) << to_string(single.error());

  ASSERT_EQ(parallel->scores.size(), 100u);
  EXPECT_FALSE(parallel->scores.count(system));
  EXPECT_FALSE(parallel->scores.count(gone));
  EXPECT_DOUBLE_EQ(parallel->scores.at(kept.back()).score, 1.0 / 60);
  EXPECT_DOUBLE_EQ(parallel->scores.at(kept[200]).score, 1.0 / 159);
  ASSERT_EQ(single->scores.size(), parallel->scores.size());
  for (const auto& [id, c] : parallel->scores) {
    ASSERT_TRUE(single->scores.count(id)) << id;
    EXPECT_DOUBLE_EQ(single->scores.at(id).score, c.score) << id;
  }
}

TEST_F(CandidatesTest, KeywordStagesWeightWhatEachLaterStageAdds) {
  std::int64_t both = add_text("tax form for the year");
  std::int64_t only_tax = add_text("tax paid");
  std::int64_t file = add_text("form filled", SourceType::file);

  CandidateQuery legacy;
  legacy.terms = {"tax", "form"};
  legacy.groups = build_term_groups(legacy.terms, true);
  legacy.legacy = true;
  auto set = search_candidates(t.store, legacy);
  ASSERT_TRUE(set) << to_string(set.error());
  EXPECT_EQ(set->all_terms_ids, (std::unordered_set<std::int64_t>{both}));
  ASSERT_EQ(set->scores.size(), 3u);
  EXPECT_DOUBLE_EQ(set->scores.at(both).score, 1.0 / 60);  // stage 1 first, then stage 4 adds
  EXPECT_TRUE(set->scores.at(only_tax).by_keyword);

  // Outside legacy mode a file found only by the widest stage still gets its 1.3 lift.
  CandidateQuery modern;
  modern.terms = {"tax", "form"};
  modern.groups = build_term_groups(modern.terms, false);
  set = search_candidates(t.store, modern);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->all_terms_ids, (std::unordered_set<std::int64_t>{both}));
  EXPECT_TRUE(set->scores.count(file));

  // No terms: the keyword side does not run at all.
  CandidateQuery none;
  none.groups = {{"tax", {}}};
  set = search_candidates(t.store, none);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->scores.empty());
}

}  // namespace
}  // namespace vellumark
