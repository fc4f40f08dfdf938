/*
 * Checks the weekly figures against rows placed at chosen times around a fixed `now`. The helpers
 * insert with plain SQL instead of the recording functions, so a test can store values those would
 * not write, and the clamping done there is not exercised.
 */
#include "core/search/stats.h"

#include <gtest/gtest.h>

#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::TestStore;

constexpr std::int64_t kNow = 1'772'926'200'000;  // 2026-03-07T23:30:00Z
// Spelled out separately from the constant in the code under test, so a wrong week length there
// would show.
constexpr std::int64_t kSince = kNow - 7 * 24 * 3600 * 1000LL;

// GoogleTest builds a new fixture for each test, so each starts with its own `t_`. A failed ASSERT
// in a helper leaves only that helper; the test goes on.
class SearchStatsTest : public ::testing::Test {
 protected:
  void search(std::int64_t ts) {
    ASSERT_TRUE(conn().execute("INSERT INTO search_log (ts, results) VALUES (?, 3)", ts));
  }
  void opened(std::int64_t ts, int rank, std::int64_t ms, bool is_file = true) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO search_found (ts, search_id, rank, ms, is_file) VALUES (?, NULL, ?, ?, ?)", ts,
        rank, ms, is_file));
  }
  void answered(std::int64_t ts, int found) {
    ASSERT_TRUE(conn().execute("INSERT INTO search_feedback (ts, found) VALUES (?, ?)", ts, found));
  }
  SearchStats stats() {
    auto s = weekly_search_stats(t_.store, datetime_from_ms(kNow));
    EXPECT_TRUE(s) << to_string(s.error());
    // After a failure the test is already marked failed and continues with default figures.
    return s.value_or(SearchStats{});
  }
  Connection& conn() { return t_.store.conn(); }

  TestStore t_;
};

TEST_F(SearchStatsTest, EmptyTallyGivesZerosAndNoAverage) {
  SearchStats s = stats();
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"searches":0,"found":0,"first_try":0,"avg_ms":null,"feedback_yes":0,)"
            R"("feedback_no":0})");
}

TEST_F(SearchStatsTest, CountsTheLastSevenDaysIncludingTheFirstMillisecond) {
  // The first time is one millisecond too early, so two of the three rounds count.
  for (std::int64_t ts : {kSince - 1, kSince, kNow}) {
    search(ts);
    opened(ts, 1, 500);
    answered(ts, 1);
    answered(ts, 0);
  }
  SearchStats s = stats();
  EXPECT_EQ(s.searches, 2);
  EXPECT_EQ(s.found, 2);
  EXPECT_EQ(s.first_try, 2);
  EXPECT_EQ(s.feedback_yes, 2);
  EXPECT_EQ(s.feedback_no, 2);
}

TEST_F(SearchStatsTest, SlowOpeningsCountButStayOutOfTheAverage) {
  opened(kNow, 1, 60'000);
  opened(kNow, 1, 60'001);  // found and first try, but not averaged
  opened(kNow, 3, 20'000);
  opened(kNow, 1, 1, /*is_file=*/false);  // not a file: in no figure
  answered(kNow, 2);                      // neither yes nor no
  SearchStats s = stats();
  EXPECT_EQ(s.found, 3);
  EXPECT_EQ(s.first_try, 2);
  // (60,000 + 20,000) / 2; with the 60,001 opening included it would be 46,667.
  EXPECT_EQ(s.avg_ms, 40'000);
  EXPECT_EQ(s.feedback_yes, 0);
  EXPECT_EQ(s.feedback_no, 0);
}

TEST_F(SearchStatsTest, AverageRoundsHalfAwayFromZero) {
  opened(kNow, 2, 100);
  opened(kNow, 2, 101);
  SearchStats s = stats();
  // The mean is 100.5.
  EXPECT_EQ(s.avg_ms, 101);
  EXPECT_EQ(s.first_try, 0);
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"searches":0,"found":2,"first_try":0,"avg_ms":101,"feedback_yes":0,)"
            R"("feedback_no":0})");
}

TEST_F(SearchStatsTest, AFailingQueryFailsTheWhole) {
  // The feedback query runs last, so the other three have succeeded by the time this one fails.
  ASSERT_TRUE(conn().exec("DROP TABLE search_feedback"));
  auto s = weekly_search_stats(t_.store, datetime_from_ms(kNow));
  ASSERT_FALSE(s);
  EXPECT_NE(to_string(s.error()).find("search_feedback"), std::string::npos)
      << to_string(s.error());
}

}  // namespace
}  // namespace vellumark
