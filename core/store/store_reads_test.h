#pragma once
// What the tests of the store's reads share: a store of their own to insert events into, the
// morning their events start from, and the unbounded full-text plan that the bounded one must
// agree with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/event.h"
#include "core/store/event_filter.h"
#include "core/store/fts_candidates.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark::testing {

inline const DateTime kNine = at("2026-03-02T09:00:00Z");

class QueriesTest : public ::testing::Test {
 protected:
  std::int64_t insert(const Event& e) {
    auto id = t_.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }
  static std::vector<std::int64_t> ids(const std::vector<Event>& events) {
    std::vector<std::int64_t> out;
    for (const Event& e : events) out.push_back(e.id);
    return out;
  }
  Store& store() { return t_.store; }

  TestStore t_;
};

// The unbounded plan the bounded one must agree with: every match joined with its event and
// filtered, best first (equal scores by id), the first 200.
inline std::vector<FtsCandidate> all_matches_filtered(Store& store, const std::string& expression,
                                               const EventFilter& filter) {
  std::vector<SqlValue> params = {expression};
  const std::string where = filter.to_sql(params);
  auto stmt = store.conn().prepare(
      "SELECT e.id, -bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5), e.source IN "
      "('file','document','download') FROM events_fts CROSS JOIN events e ON e.id = "
      "events_fts.rowid WHERE events_fts MATCH ?1 AND " +
      where);
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind_values(params));
  std::vector<FtsCandidate> out;
  while (*stmt->step()) out.push_back({stmt->int64(0), stmt->real(1), stmt->int64(2) != 0});
  std::stable_sort(out.begin(), out.end(), [](const FtsCandidate& a, const FtsCandidate& b) {
    return a.score != b.score ? a.score > b.score : a.id < b.id;
  });
  if (out.size() > 200) out.resize(200);
  return out;
}

}  // namespace vellumark::testing
