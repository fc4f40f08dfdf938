/*
 * Scores a seeded set of events through fts_scores and through the index's own bm25(), and
 * requires the two lists to agree row by row. The test fills a store in one transaction, rewrites
 * and deletes some rows, then runs each expression with and without a rowid window. Both sides
 * read the same connection after the last change and return rows in rowid order, so entries pair
 * up by position.
 */
#include "core/store/fts_scores.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;
using testing::minutes_after;

// Has to hold the same numbers in the same order as the bm25() call spelled out in bm25_scores; a
// change to one alone makes the scores differ.
constexpr double kWeights[] = {6.0, 2.0, 5.0, 1.0, 1.5};

// The index's own scores of every match, in rowid order.
std::vector<FtsScore> bm25_scores(Store& store, const std::string& expression,
                                  std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  std::string sql =
      "SELECT rowid, -bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5) FROM events_fts WHERE events_fts "
      "MATCH ?1";
  if (window) sql += " AND rowid BETWEEN ?2 AND ?3";
  auto stmt = store.conn().prepare(sql + " ORDER BY rowid");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(window ? stmt->bind_all(expression, window->first, window->second)
                     : stmt->bind(1, expression));
  // A failed step ends the loop just as the last row does, so the test's size comparison is what
  // shows a list cut short.
  std::vector<FtsScore> out;
  while (stmt->step().value_or(false)) out.push_back({stmt->int64(0), stmt->real(1)});
  return out;
}

// Pages, files and notes of many lengths over a small vocabulary, so that words, prefixes and
// phrases match rows that differ in their columns and sizes; then some rows rewritten and
// some deleted, as a memory sees them.
TEST(FtsScores, EqualTheIndexsOwnScoresBitForBit) {
  testing::TestStore t;
  Store& store = t.store;
  const char* const words[] = {"alpha", "alps", "beta",  "gamma", "delta",  "deltas",
                               "omega", "tra",  "trace", "train", "travel", "report"};
  // The fixed seed lets a failing row come up again on the next run.
  std::mt19937 rng(21);
  auto text = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + words[rng() % std::size(words)];
    return out;
  };
  {
    auto tx = Transaction::begin(store.conn());
    ASSERT_TRUE(tx);
    for (int i = 0; i < 3000; ++i) {
      const DateTime when = minutes_after(at("2026-03-02T09:00:00Z"), i);
      Event e = i % 3 == 0
                    ? testing::file_event(when, EventType::modified,
                                          "/docs/" + text(2) + std::to_string(i) + ".pdf")
                    : testing::page_visit(when, "https://" + text(1) + ".test/" + std::to_string(i),
                                          text(1 + i % 5));
      // 0 to 39 words, so some rows have no body text at all and others a long one, which varies
      // the row length bm25() divides by.
      e.extracted_text = text(static_cast<int>(rng() % 40));
      ASSERT_TRUE(store.insert_event(e));
    }
    ASSERT_TRUE(tx->commit());
  }
  // coalesce keeps a NULL text from turning the whole concatenation into NULL. An id divisible by
  // both, such as 77, is rewritten and then deleted.
  ASSERT_TRUE(store.conn().exec(
      "UPDATE events SET text = 'alpha alpha report ' || coalesce(text, '') WHERE id % 7 = 0; "
      "DELETE FROM events WHERE id % 11 = 0;"));

  // Single words and prefixes are one phrase each, as is "alpha beta", which needs the words side
  // by side; the last entry is two phrases, which FTS5 joins with an implicit AND.
  const std::string expressions[] = {"\"alpha\"",
                                     "\"tra\"*",
                                     "\"alpha beta\"",
                                     "\"report\" AND \"gamma\"",
                                     "(\"alps\" OR \"delta\"*)",
                                     "\"nothing\"",
                                     "\"d\"*",
                                     "\"omega\" \"travel\""};
  // Both ends are included. In a window the matches are only part of the rows that hold the
  // phrase, so counting matches alone would give a different score there.
  const std::optional<std::pair<std::int64_t, std::int64_t>> windows[] = {
      std::nullopt, std::pair<std::int64_t, std::int64_t>{400, 1900}};
  for (const std::string& expression : expressions) {
    for (const auto& window : windows) {
      const std::string name = expression + (window ? " in a window" : "");
      auto got = fts_scores(store.conn(), expression, kWeights, window);
      ASSERT_TRUE(got) << name << ": " << to_string(got.error());
      const std::vector<FtsScore> expected = bm25_scores(store, expression, window);
      ASSERT_EQ(got->size(), expected.size()) << name;
      // Two empty lists would compare equal, so every expression but the one for an absent word
      // must match something.
      EXPECT_EQ(expected.empty(), expression == "\"nothing\"") << name;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ((*got)[i].id, expected[i].id) << name << " at " << i;
        // The same double, not a close one.
        ASSERT_EQ((*got)[i].score, expected[i].score) << name << " row " << expected[i].id;
      }
    }
  }
}

}  // namespace
}  // namespace vellumark
