/*
 * Appends searches, openings and answers to three tables, and turns the rows of one week into
 * totals with SQL aggregates. The recording functions share one path: prepare a cached statement,
 * bind the values, run it, and return the first failure met. The reader works out one lower time
 * bound, passes it to four queries through a shared helper, and fills the figures as it goes, so
 * an early failure discards them.
 */
#include "core/search/stats.h"

#include <algorithm>
#include <string>

#include "core/store/store.h"

namespace vellumark {
namespace {

// 7 × 24 × 3600 × 1000 milliseconds.
constexpr std::int64_t kWeekMs = 604'800'000;
constexpr std::int64_t kSlowestCountedMs = 60'000;  // longer openings would skew the mean

// Runs a query that yields exactly one row; its statement is left on that row.
Result<Statement> one_row(Connection& conn, std::string_view sql, std::int64_t since,
                          std::optional<std::int64_t> second = {}) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, since); !b) return fail(b.error());
  if (second) {
    if (auto b = stmt->bind(2, *second); !b) return fail(b.error());
  }
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // An aggregate without GROUP BY gives a row even over an empty table, so this is reached only by
  // a query of another kind.
  if (!*row) return fail("search statistics query returned no row");
  // The statement itself is handed over because the caller still has to read the columns of its
  // current row.
  return std::move(*stmt);
}

}  // namespace

Result<std::int64_t> record_search(Store& store, std::int64_t ts_ms, std::int64_t results) {
  auto stmt = store.conn().prepare_cached("INSERT INTO search_log (ts, results) VALUES (?1, ?2)");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(ts_ms, std::max<std::int64_t>(results, 0)); !b)
    return fail(b.error());
  if (auto r = (*stmt)->run(); !r) return fail(r.error());
  // The id is that of the connection's latest insert, so no other insert may come between the run
  // and this call.
  return store.conn().last_insert_rowid();
}

Result<void> record_search_found(Store& store, std::int64_t ts_ms,
                                 std::optional<std::int64_t> search_id, std::int64_t rank,
                                 std::int64_t ms, bool is_file) {
  auto stmt = store.conn().prepare_cached(
      "INSERT INTO search_found (ts, search_id, rank, ms, is_file) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return fail(stmt.error());
  // A rank of 0 is stored as 1 and therefore counts as a first try in the weekly figures.
  if (auto b = (*stmt)->bind_all(ts_ms, search_id, std::max<std::int64_t>(rank, 1),
                                 std::max<std::int64_t>(ms, 0), std::int64_t{is_file ? 1 : 0});
      !b)
    return fail(b.error());
  return (*stmt)->run();
}

Result<void> record_search_feedback(Store& store, std::int64_t ts_ms, bool found) {
  auto stmt =
      store.conn().prepare_cached("INSERT INTO search_feedback (ts, found) VALUES (?1, ?2)");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(ts_ms, std::int64_t{found ? 1 : 0}); !b) return fail(b.error());
  return (*stmt)->run();
}

Result<void> clear_search_stats(Store& store, std::initializer_list<std::string_view> kv_keys) {
  if (auto r = store.conn().exec(
          "DELETE FROM search_log; DELETE FROM search_found; DELETE FROM search_feedback;");
      !r)
    return r;
  // A key that has no row deletes nothing and is not a failure.
  for (std::string_view key : kv_keys)
    if (auto r = store.conn().execute("DELETE FROM kv WHERE key = ?1", std::string(key)); !r)
      return fail(r.error());
  return {};
}

OrderedJson to_json(const SearchStats& s) {
  OrderedJson j;
  j["searches"] = s.searches;
  j["found"] = s.found;
  j["first_try"] = s.first_try;
  j["avg_ms"] = s.avg_ms ? OrderedJson(*s.avg_ms) : OrderedJson(nullptr);
  j["feedback_yes"] = s.feedback_yes;
  j["feedback_no"] = s.feedback_no;
  return j;
}

Result<SearchStats> weekly_search_stats(Store& store, DateTime now) {
  Connection& conn = store.conn();
  // There is only a lower bound: rows stamped later than `now` are counted too.
  std::int64_t since = to_ms(now) - kWeekMs;
  SearchStats stats;

  auto searches = one_row(conn, "SELECT count(*) FROM search_log WHERE ts >= ?1", since);
  if (!searches) return fail(searches.error());
  stats.searches = searches->int64(0);

  // Each comparison gives 1 or 0, so ranks 1, 3, 1 give a count of 3 and a sum of 2. Over no rows
  // sum() is NULL, hence the coalesce.
  auto found = one_row(conn,
                       "SELECT count(*), coalesce(sum(rank = 1), 0) FROM search_found "
                       "WHERE ts >= ?1 AND is_file = 1",
                       since);
  if (!found) return fail(found.error());
  stats.found = found->int64(0);
  stats.first_try = found->int64(1);

  // avg() over no rows is NULL and stays NULL through round and CAST. Slow openings are dropped
  // here but not above, so `found` can be positive while `avg_ms` is absent.
  auto avg = one_row(conn,
                     "SELECT CAST(round(avg(ms)) AS INTEGER) FROM search_found "
                     "WHERE ts >= ?1 AND is_file = 1 AND ms <= ?2",
                     since, kSlowestCountedMs);
  if (!avg) return fail(avg.error());
  if (!avg->is_null(0)) stats.avg_ms = avg->int64(0);

  auto feedback = one_row(conn,
                          "SELECT coalesce(sum(found = 1), 0), coalesce(sum(found = 0), 0) "
                          "FROM search_feedback WHERE ts >= ?1",
                          since);
  if (!feedback) return fail(feedback.error());
  stats.feedback_yes = feedback->int64(0);
  stats.feedback_no = feedback->int64(1);
  return stats;
}

}  // namespace vellumark
