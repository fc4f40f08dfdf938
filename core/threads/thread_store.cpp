#include "core/threads/thread_store.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/store/event_listings.h"
#include "core/threads/thread_titles.h"
#include "core/threads/threads.h"

namespace vellumark {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// How far back a rebuild of a window starting at `start_ms` may reach: the UTC midnight at
// or before that start. A thread that began earlier is split there rather than read in full,
// so a subject worked on every day never makes a rebuild read its whole history. The point
// moves once a day, not with every rebuild, so the older parts are whole days of a thread.
std::int64_t reach_limit(std::int64_t start_ms) {
  std::int64_t days = start_ms / kDayMs;
  if (start_ms % kDayMs < 0) --days;
  return days * kDayMs;
}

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

// The start from which a rebuild of [start_ms, end_ms) reads events: far enough back that the
// threads it replaces are rebuilt whole (reaching back can take in further threads that end
// after the new start, so it repeats until the start stays put), but never before `limit`.
Result<std::int64_t> rebuild_start(Connection& conn, std::int64_t start_ms, std::int64_t end_ms,
                                   std::int64_t limit) {
  while (start_ms > limit) {
    auto earliest = earliest_overlapping_start(conn, start_ms, end_ms);
    if (!earliest) return fail(earliest.error());
    if (!*earliest || **earliest >= start_ms) break;
    start_ms = std::max(**earliest, limit);
  }
  return start_ms;
}

// A stored thread that began before the rebuild's start and reaches into it.
struct Straddler {
  std::int64_t id;
  std::vector<Event> head;  // its events that start before the rebuild's start, by start
  bool has_tail;            // whether any of its events start at or after it
};

Result<std::vector<Straddler>> straddlers(Store& store, std::int64_t start_ms,
                                          std::int64_t end_ms) {
  Connection& conn = store.conn();
  std::vector<Straddler> found;
  {
    auto stmt = conn.prepare(
        "SELECT id FROM threads WHERE end_ms >= ?1 AND start_ms < ?2 AND start_ms < ?1");
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(start_ms, end_ms); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      found.push_back({stmt->int64(0), {}, false});
    }
  }
  const std::string members =
      " FROM events WHERE id IN (SELECT event_id FROM thread_events WHERE thread_id = ?1)";
  for (Straddler& t : found) {
    auto tail = conn.query_int("SELECT count(*)" + members + " AND ts_start >= ?2", t.id, start_ms);
    if (!tail) return fail(tail.error());
    t.has_tail = tail->value_or(0) > 0;
    if (!t.has_tail) continue;
    auto stmt = conn.prepare("SELECT " + std::string(kEventColumns) + members +
                             " AND ts_start < ?2 ORDER BY ts_start");
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(t.id, start_ms); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto e = Event::from_row(*stmt);
      if (!e) return fail(e.error());
      t.head.push_back(std::move(*e));
    }
  }
  return found;
}

// The part of a split thread before the rebuild's start, as a thread of its own built from
// those events alone; none when they are too few to make one.
std::optional<ActivityThread> head_thread(const std::vector<Event>& head) {
  if (head.empty()) return std::nullopt;
  std::vector<FeatureSet> features;
  features.reserve(head.size());
  ThreadCluster cluster;
  for (std::size_t i = 0; i < head.size(); ++i) {
    features.push_back(event_features(head[i]));
    cluster.add(i, features.back());
  }
  return build_thread(head, features, cluster);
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
  return read_events(*stmt);
}

Result<std::size_t> rebuild_threads(Store& store, const TimeWindow& window, DateTime now) {
  Connection& conn = store.conn();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());

  const std::int64_t end_ms = to_ms(window.end);
  const std::int64_t window_start = to_ms(window.start);
  auto start_ms = rebuild_start(conn, window_start, end_ms, reach_limit(window_start));
  if (!start_ms) return fail(start_ms.error());

  // Threads that began before the start keep their earlier part as a thread of its own; one
  // with no event from the start on is already such a part and stays as it is.
  auto split = straddlers(store, *start_ms, end_ms);
  if (!split) return fail(split.error());

  auto events = events_between(store, {datetime_from_ms(*start_ms), window.end}, true);
  if (!events) return fail(events.error());
  std::vector<ActivityThread> threads = cluster_threads(*events);

  if (auto r = conn.execute("DELETE FROM threads WHERE start_ms >= ?1 AND start_ms < ?2", *start_ms,
                            end_ms);
      !r)
    return fail(r.error());

  auto insert = conn.prepare(
      "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!insert) return fail(insert.error());
  std::size_t stored = 0;
  for (const Straddler& t : *split) {
    if (!t.has_tail) continue;
    if (t.head.empty()) {
      // Nothing of it lies before the start after all: it is rebuilt with the window.
      if (auto r = conn.execute("DELETE FROM threads WHERE id = ?", t.id); !r)
        return fail(r.error());
      continue;
    }
    if (auto head = head_thread(t.head)) {
      if (auto r = conn.execute("DELETE FROM threads WHERE id = ?", t.id); !r)
        return fail(r.error());
      if (auto r = insert_thread(conn, *insert, *head); !r) return fail(r.error());
      ++stored;
      continue;
    }
    // Too thin to be a thread by itself, the earlier part keeps the stored thread, cut back
    // to the events before the start.
    if (auto r = conn.execute(
            "DELETE FROM thread_events WHERE thread_id = ?1 AND event_id IN (SELECT id FROM "
            "events WHERE id IN (SELECT event_id FROM thread_events WHERE thread_id = ?1) AND "
            "ts_start >= ?2)",
            t.id, *start_ms);
        !r)
      return fail(r.error());
    std::int64_t head_end = to_ms(t.head.front().timestamp_start);
    for (const Event& e : t.head)
      head_end = std::max(head_end, to_ms(e.timestamp_end.value_or(e.timestamp_start)));
    if (auto r = conn.execute("UPDATE threads SET end_ms = ?1 WHERE id = ?2", head_end, t.id); !r)
      return fail(r.error());
  }
  for (const ActivityThread& t : threads) {
    if (auto r = insert_thread(conn, *insert, t); !r) return fail(r.error());
    ++stored;
  }
  if (auto r = tx->commit(); !r) return fail(r.error());

  if (auto r = store.kv_set("last_thread_build", format_rfc3339_offset(now)); !r)
    return fail(r.error());
  return stored;
}

}  // namespace vellumark
