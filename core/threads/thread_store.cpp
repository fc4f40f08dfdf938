#include "core/threads/thread_store.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/threads/threads.h"

namespace vellumark {
namespace {

// The earliest start of the stored threads that overlap [start_ms, end_ms); none when
// no thread does.
Result<std::optional<std::int64_t>> earliest_overlapping_start(Connection& conn,
                                                               std::int64_t start_ms,
                                                               std::int64_t end_ms) {
  auto stmt =
      conn.prepare("SELECT min(start_ms) FROM threads WHERE end_ms >= ?1 AND start_ms < ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(start_ms, end_ms); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row || stmt->is_null(0)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(stmt->int64(0));
}

// The start from which a rebuild of [start_ms, end_ms) must read events so that no event
// of a thread it deletes is left without one. Reaching back can take in further threads
// that end after the new start, so it repeats until the start stays put.
Result<std::int64_t> rebuild_start(Connection& conn, std::int64_t start_ms, std::int64_t end_ms) {
  for (;;) {
    auto earliest = earliest_overlapping_start(conn, start_ms, end_ms);
    if (!earliest) return fail(earliest.error());
    if (!*earliest || **earliest >= start_ms) return start_ms;
    start_ms = **earliest;
  }
}

std::string json_list(const std::vector<std::string>& items) {
  return dump_compact(Json(items));
}

Result<void> insert_thread(Connection& conn, Statement& insert, const ActivityThread& t) {
  insert.reset();
  auto bound = insert.bind_all(t.title, to_ms(t.start_time), to_ms(t.end_time),
                               t.summary.serialize(), json_list(t.keywords), json_list(t.domains),
                               json_list(t.apps), static_cast<double>(t.confidence));
  if (!bound) return fail(bound.error());
  if (auto r = insert.run(); !r) return fail(r.error());
  std::int64_t thread_id = conn.last_insert_rowid();

  auto member =
      conn.prepare_cached("INSERT OR IGNORE INTO thread_events(thread_id, event_id) VALUES (?, ?)");
  if (!member) return fail(member.error());
  for (std::int64_t event_id : t.event_ids) {
    (*member)->reset();
    if (auto b = (*member)->bind_all(thread_id, event_id); !b) return fail(b.error());
    if (auto r = (*member)->run(); !r) return fail(r.error());
  }
  return {};
}

}  // namespace

Result<std::vector<Event>> events_between(Store& store, const TimeWindow& window,
                                          bool include_system) {
  std::string sql = "SELECT " + std::string(kEventColumns) +
                    " FROM events WHERE ts_start >= ?1 AND ts_start < ?2 AND (flags & 8) = 0";
  if (!include_system) sql += " AND source != 'system'";
  sql += " ORDER BY ts_start";
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(to_ms(window.start), to_ms(window.end)); !b) return fail(b.error());
  std::vector<Event> events;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return events;
    auto e = Event::from_row(*stmt);
    if (!e) return fail(e.error());
    events.push_back(std::move(*e));
  }
}

Result<std::size_t> rebuild_threads(Store& store, const TimeWindow& window, DateTime now) {
  Connection& conn = store.conn();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());

  std::int64_t end_ms = to_ms(window.end);
  auto start_ms = rebuild_start(conn, to_ms(window.start), end_ms);
  if (!start_ms) return fail(start_ms.error());

  auto events = events_between(store, {datetime_from_ms(*start_ms), window.end}, true);
  if (!events) return fail(events.error());
  std::vector<ActivityThread> threads = cluster_threads(*events);

  if (auto r = conn.execute("DELETE FROM threads WHERE end_ms >= ?1 AND start_ms < ?2", *start_ms,
                            end_ms);
      !r)
    return fail(r.error());

  auto insert = conn.prepare(
      "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!insert) return fail(insert.error());
  for (const ActivityThread& t : threads) {
    if (auto r = insert_thread(conn, *insert, t); !r) return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());

  if (auto r = store.kv_set("last_thread_build", format_rfc3339_offset(now)); !r)
    return fail(r.error());
  return threads.size();
}

}  // namespace vellumark
