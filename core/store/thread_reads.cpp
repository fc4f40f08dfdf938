/*
 * Turns rows of `threads` into ActivityThread values and completes them with event ids. Readers
 * that return threads with their ids prepare a statement for the rows and hand it to read_threads,
 * which reads the rows to the end and then calls thread_event_ids for each thread. That function
 * answers from the store's ThreadIdCache when a list is kept under the present stamp, and
 * otherwise queries and keeps the result. recent_thread_rows and thread_ids_by_end leave the links
 * alone and do not touch the cache.
 */
#include "core/store/thread_reads.h"

#include <map>
#include <string>
#include <utility>

#include "core/store/id_lists.h"
#include "core/store/thread_id_cache.h"

namespace vellumark {
namespace {

Result<std::vector<ActivityThread>> read_thread_rows(Statement& stmt) {
  std::vector<ActivityThread> threads;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto t = ActivityThread::from_row(stmt);
    if (!t) return fail(t.error());
    threads.push_back(std::move(*t));
  }
  return threads;
}

// `limit` is an unsigned number, so joining it to the text adds digits only; 0 gives no rows.
// Threads with equal `end_ms` come in no fixed order here, unlike in thread_ids_by_end.
Result<Statement> recent_threads_statement(Store& store, std::uint32_t limit) {
  return store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                              " FROM threads ORDER BY end_ms DESC LIMIT " + std::to_string(limit));
}

}  // namespace

Result<std::vector<ActivityThread>> read_threads(Store& store, Statement& stmt) {
  auto rows = read_thread_rows(stmt);
  if (!rows) return fail(rows.error());
  std::vector<ActivityThread> threads = std::move(*rows);
  // Each thread is moved out, completed and moved back into its slot, which keeps the order of the
  // rows.
  for (ActivityThread& t : threads) {
    auto filled = thread_event_ids(store, std::move(t));
    if (!filled) return fail(filled.error());
    t = std::move(*filled);
  }
  return threads;
}

Result<std::optional<ActivityThread>> thread(Store& store, std::int64_t id) {
  auto stmt =
      store.conn().prepare("SELECT " + std::string(kThreadColumns) + " FROM threads WHERE id = ?");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto threads = read_threads(store, *stmt);
  if (!threads) return fail(threads.error());
  if (threads->empty()) return std::optional<ActivityThread>{};
  return std::optional<ActivityThread>(std::move(threads->front()));
}

Result<std::vector<ActivityThread>> recent_threads(Store& store, std::uint32_t limit) {
  auto stmt = recent_threads_statement(store, limit);
  if (!stmt) return fail(stmt.error());
  return read_threads(store, *stmt);
}

Result<std::vector<ActivityThread>> recent_thread_rows(Store& store, std::uint32_t limit) {
  auto stmt = recent_threads_statement(store, limit);
  if (!stmt) return fail(stmt.error());
  return read_thread_rows(*stmt);
}

// The events' starts are read from idx_events_filter, which is keyed by id and holds the
// start: looked up in the table, each event costs a page of its row (texts make rows long),
// which made reading the threads of a large memory several times slower. A store whose
// later version lacks that index is read through the table.
namespace {

Result<Connection::Cached> thread_event_ids_statement(Connection& conn) {
  // INDEXED BY makes the prepare fail when the index is missing, instead of choosing another plan,
  // and that failure leads to the second statement. Any other error of the first prepare is
  // dropped here too; the second then reports its own. The join leaves out links whose event is
  // gone.
  if (auto through_index = conn.prepare_cached(
          "SELECT te.event_id FROM thread_events te JOIN events e INDEXED BY idx_events_filter "
          "ON e.id = te.event_id WHERE te.thread_id = ? ORDER BY e.ts_start"))
    return through_index;
  return conn.prepare_cached(
      "SELECT te.event_id FROM thread_events te JOIN events e ON e.id = te.event_id "
      "WHERE te.thread_id = ? ORDER BY e.ts_start");
}

}  // namespace

Result<ActivityThread> thread_event_ids(Store& store, ActivityThread thread) {
  // The stamp has to be taken before the query. If another connection commits between the two, the
  // list is kept under the older stamp and the next read drops it; a stamp taken afterwards could
  // mark an old list as current.
  const std::optional<ChangeStamp> stamp = store.thread_id_cache().stamp(store.conn());
  if (stamp)
    if (const auto* kept = store.thread_id_cache().find(thread.id, *stamp)) {
      thread.event_ids = *kept;
      return thread;
    }
  auto stmt = thread_event_ids_statement(store.conn());
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, thread.id); !b) return fail(b.error());
  thread.event_ids.clear();
  if (auto r = append_ids(**stmt, thread.event_ids); !r) return fail(r.error());
  if (stamp) store.thread_id_cache().keep(thread.id, *stamp, thread.event_ids);
  return thread;
}

Result<std::vector<std::int64_t>> thread_ids_by_end(Store& store, std::size_t limit) {
  auto stmt = store.conn().prepare("SELECT id FROM threads ORDER BY end_ms DESC, id DESC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, static_cast<std::int64_t>(limit)); !b) return fail(b.error());
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return ids;
    auto id = stmt->checked_int64(0);
    if (!id) return fail(id.error());
    ids.push_back(*id);
  }
}

Result<std::vector<ActivityThread>> threads_by_ids(Store& store,
                                                   std::span<const std::int64_t> ids) {
  auto stmt = store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                                   " FROM threads WHERE id IN (" + marks(ids.size()) + ")");
  if (!stmt) return fail(stmt.error());
  std::vector<SqlValue> values(ids.begin(), ids.end());
  if (auto b = stmt->bind_values(values); !b) return fail(b.error());
  auto read = read_threads(store, *stmt);
  if (!read) return fail(read.error());
  // `IN` promises no order of rows, so the threads are gathered by id and then taken out in the
  // order of `ids`. For ids 5, 9, 2 with 9 gone the result is 5, 2.
  std::map<std::int64_t, ActivityThread> by_id;
  for (ActivityThread& t : *read) by_id.emplace(t.id, std::move(t));
  std::vector<ActivityThread> threads;
  for (std::int64_t id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) threads.push_back(std::move(it->second));
  return threads;
}

}  // namespace vellumark
