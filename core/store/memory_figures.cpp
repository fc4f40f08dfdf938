/*
 * Reads the storage view's figures, mostly from tables of running counts rather than from the
 * events themselves. The two ranked lists let SQL sort and cut, then convert each row with checked
 * reads; the totals run several single-value queries inside one savepoint. Any failed step or
 * conversion returns at once, and a list is handed back only when its statement reports the end.
 */
#include "core/store/memory_figures.h"

namespace vellumark {
namespace {

// Unwraps twice: the outer result is a failed read, the inner optional an SQL NULL, which is
// turned into a failure here.
Result<std::string> text_column(const Statement& stmt, int column) {
  auto value = stmt.checked_optional_text(column);
  if (!value) return fail(value.error());
  if (!*value) return fail("a column that holds text is empty");
  return **value;
}

// One count: a query that gives one integer row.
Result<std::int64_t> count(Connection& conn, std::string_view sql) {
  // Meant for aggregates without GROUP BY, which give a row even over an empty table; no row is
  // therefore an error and not a zero.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("a count gave no row");
  return stmt->checked_int64(0);
}

}  // namespace

// max() skips NULL names and gives NULL when none is left, which is when the key stands in.
// Applications with equal counts come in no fixed order.
Result<std::vector<AppEventCount>> most_recorded_apps(Store& store, int limit) {
  // A name is one step in the index of applications and their names.
  auto stmt = store.conn().prepare(
      "SELECT c.app_key, coalesce((SELECT max(e.app_name) FROM events e WHERE e.app_key = "
      "c.app_key), c.app_key), c.events FROM app_event_counts c ORDER BY c.events DESC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, limit); !b) return fail(b.error());
  std::vector<AppEventCount> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto key = text_column(*stmt, 0);
    if (!key) return fail(key.error());
    auto name = text_column(*stmt, 1);
    if (!name) return fail(name.error());
    auto n = stmt->checked_int64(2);
    if (!n) return fail(n.error());
    out.push_back({std::move(*key), std::move(*name), *n});
  }
}

// As with the applications, ties are in no fixed order, and SQLite reads a negative limit as no
// limit.
Result<std::vector<DomainEventCount>> most_recorded_domains(Store& store, int limit) {
  auto stmt = store.conn().prepare(
      "SELECT domain, events FROM domain_event_counts ORDER BY events DESC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, limit); !b) return fail(b.error());
  std::vector<DomainEventCount> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto domain = text_column(*stmt, 0);
    if (!domain) return fail(domain.error());
    auto n = stmt->checked_int64(1);
    if (!n) return fail(n.error());
    out.push_back({std::move(*domain), *n});
  }
}

Result<MemoryTotals> memory_totals(Store& store) {
  Connection& conn = store.conn();
  // A savepoint, unlike a plain BEGIN, can also open inside a transaction already under way.
  auto tx = Savepoint::begin(conn);
  if (!tx) return fail(tx.error());
  MemoryTotals totals;
  {
    // min() over no events still gives one row, holding NULL, so only a failed step is checked and
    // first_ms stays unset.
    auto first = conn.prepare("SELECT min(ts_start) FROM events");
    if (!first) return fail(first.error());
    if (auto row = first->step(); !row) return fail(row.error());
    auto oldest = first->checked_optional_int64(0);
    if (!oldest) return fail(oldest.error());
    totals.first_ms = *oldest;
  }
  // sum() over no rows is NULL, hence each coalesce to 0. The figures overlap: counts of browser
  // 5, file 2, download 1 and system 9 give events 8, web_pages 5 and files 3.
  const std::pair<std::string_view, std::int64_t*> counts[] = {
      {"SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source != 'system'",
       &totals.events},
      {"SELECT count(*) FROM threads", &totals.threads},
      {"SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source = 'screenshot'",
       &totals.screenshots},
      {"SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source = 'browser'",
       &totals.web_pages},
      {"SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source IN "
       "('file','document','download')",
       &totals.files},
  };
  for (const auto& [sql, into] : counts) {
    auto n = count(conn, sql);
    if (!n) return fail(n.error());
    *into = *n;
  }
  // A failed release fails the call even though every figure has been read.
  if (auto r = tx->release(); !r) return fail(r.error());
  return totals;
}

}  // namespace vellumark
