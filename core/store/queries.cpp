#include "core/store/queries.h"

#include <utility>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// "?,?,?" for a list bound one value per item.
std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

Result<std::vector<Event>> read_events(Statement& stmt) {
  std::vector<Event> events;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return events;
    auto e = Event::from_row(stmt);
    if (!e) return fail(e.error());
    events.push_back(std::move(*e));
  }
}

}  // namespace

Result<std::vector<ActivityThread>> read_threads(Store& store, Statement& stmt) {
  std::vector<ActivityThread> threads;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto t = ActivityThread::from_row(stmt);
    if (!t) return fail(t.error());
    threads.push_back(std::move(*t));
  }
  for (ActivityThread& t : threads) {
    auto filled = thread_event_ids(store, std::move(t));
    if (!filled) return fail(filled.error());
    t = std::move(*filled);
  }
  return threads;
}

std::string EventFilter::to_sql(std::vector<SqlValue>& params) const {
  std::vector<std::string> clauses = {"1=1"};
  if (time_range) {
    clauses.push_back("e.ts_start >= ? AND e.ts_start < ?");
    params.emplace_back(to_ms(time_range->start));
    params.emplace_back(to_ms(time_range->end));
  }

  std::vector<std::string> group;
  if (!sources.empty()) {
    group.push_back("e.source IN (" + marks(sources.size()) + ")");
    for (SourceType s : sources) params.emplace_back(std::string(to_string(s)));
  }
  if (!file_exts.empty()) {
    group.push_back("e.file_ext IN (" + marks(file_exts.size()) + ")");
    for (const std::string& ext : file_exts) params.emplace_back(ext);
  }
  if (!app_keys.empty()) {
    group.push_back("e.app_key IN (" + marks(app_keys.size()) + ")");
    for (const std::string& key : app_keys) params.emplace_back(key);
  }
  if (!group.empty()) clauses.push_back("(" + join(group, " OR ") + ")");

  if (!domains.empty()) {
    std::vector<std::string> parts;
    for (const std::string& domain : domains) {
      parts.push_back(
          "(lower(coalesce(e.domain,'')) LIKE ? OR lower(coalesce(CASE WHEN json_valid(e.metadata) "
          "THEN json_extract(e.metadata,'$.source_url') END,'')) LIKE ? OR "
          "lower(coalesce(CASE WHEN json_valid(e.metadata) THEN "
          "json_extract(e.metadata,'$.referrer') END,'')) LIKE ?)");
      std::string pattern = "%" + to_lower(domain) + "%";
      for (int i = 0; i < 3; ++i) params.emplace_back(pattern);
    }
    clauses.push_back("(" + join(parts, " OR ") + ")");
  }

  if (hide_flagged) clauses.push_back("(e.flags & 8) = 0");
  clauses.push_back("e.source != 'system'");
  return join(clauses, " AND ");
}

Result<std::vector<Event>> recent_events(Store& store, const EventFilter& filter,
                                         std::uint32_t limit, std::optional<DateTime> before) {
  std::vector<SqlValue> params;
  std::string where = filter.to_sql(params);
  if (before) {
    where += " AND e.ts_start < ?";
    params.emplace_back(to_ms(*before));
  }
  std::string sql = "SELECT " + event_columns("e") + " FROM events e WHERE " + where +
                    " ORDER BY e.ts_start DESC LIMIT " + std::to_string(limit);
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  return read_events(*stmt);
}

Result<std::vector<Event>> events_by_ids(Store& store, std::span<const std::int64_t> ids) {
  if (ids.empty()) return std::vector<Event>{};
  std::string sql = "SELECT " + std::string(kEventColumns) + " FROM events WHERE id IN (" +
                    marks(ids.size()) + ") ORDER BY ts_start";
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  int index = 0;
  for (std::int64_t id : ids) {
    if (auto b = stmt->bind(++index, id); !b) return fail(b.error());
  }
  return read_events(*stmt);
}

Result<std::optional<Event>> event(Store& store, std::int64_t id) {
  auto stmt =
      store.conn().prepare("SELECT " + std::string(kEventColumns) + " FROM events WHERE id = ?");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto events = read_events(*stmt);
  if (!events) return fail(events.error());
  if (events->empty()) return std::optional<Event>{};
  return std::optional<Event>(std::move(events->front()));
}

Result<std::optional<std::string>> event_text(Store& store, std::int64_t id) {
  auto stmt = store.conn().prepare("SELECT text FROM events WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  auto text = stmt->checked_optional_text(0);
  if (!text) return fail(text.error());
  return std::move(*text);
}

namespace {

constexpr int kFtsLimit = 200;
// How many of the best full-text rows are looked at before the filter in the first pass.
constexpr int kFtsFirstPass = 1000;

Result<std::vector<FtsCandidate>> read_candidates(Statement& stmt) {
  std::vector<FtsCandidate> candidates;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return candidates;
    auto id = stmt.checked_int64(0);
    if (!id) return fail(id.error());
    candidates.push_back({*id, stmt.real(1), stmt.int64(2) != 0});
  }
}

}  // namespace

Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 const EventFilter& filter) {
  if (trim(expression).empty()) return std::vector<FtsCandidate>{};
  std::vector<SqlValue> params = {std::string(expression)};
  std::string where = filter.to_sql(params);
  const std::string score = "-bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5)";
  const std::string limit = " ORDER BY score DESC LIMIT " + std::to_string(kFtsLimit);

  // First pass: the filter joins each row with its event, which costs a random read per
  // match in a large memory. Filtering only the best rows gives the same answer whenever
  // enough of them pass (every row outside them scores lower), or when they were all.
  auto first = store.conn().prepare(
      "SELECT e.id, s.score, e.source IN ('file','document','download') FROM (SELECT rowid AS "
      "id, " +
      score +
      " AS score FROM events_fts WHERE events_fts MATCH ?1 ORDER BY score DESC "
      "LIMIT " +
      std::to_string(kFtsFirstPass) + ") s CROSS JOIN events e ON e.id = s.id WHERE " + where +
      limit);
  if (!first) return fail(first.error());
  if (auto b = first->bind_values(params); !b) return fail(b.error());
  auto candidates = read_candidates(*first);
  if (!candidates) return fail(candidates.error());
  if (candidates->size() == kFtsLimit) return candidates;
  auto matches = store.conn().query_int(
      "SELECT count(*) FROM (SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 LIMIT " +
          std::to_string(kFtsFirstPass + 1) + ")",
      std::string(expression));
  if (!matches) return fail(matches.error());
  if (matches->value_or(0) <= kFtsFirstPass) return candidates;

  // Too few of the best rows pass the filter: rank every match that does.
  auto stmt = store.conn().prepare(
      "SELECT e.id, " + score +
      " AS score, e.source IN ('file','document','download') "
      // CROSS JOIN keeps the full-text table as the outer loop: with a source filter the
      // planner would otherwise walk events by source and run the MATCH once per row.
      "FROM events_fts CROSS JOIN events e ON e.id = events_fts.rowid "
      "WHERE events_fts MATCH ?1 AND " +
      where + limit);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  return read_candidates(*stmt);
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
  auto stmt =
      store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                           " FROM threads ORDER BY end_ms DESC LIMIT " + std::to_string(limit));
  if (!stmt) return fail(stmt.error());
  return read_threads(store, *stmt);
}

Result<ActivityThread> thread_event_ids(Store& store, ActivityThread thread) {
  auto stmt = store.conn().prepare_cached(
      "SELECT te.event_id FROM thread_events te JOIN events e ON e.id = te.event_id "
      "WHERE te.thread_id = ? ORDER BY e.ts_start");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, thread.id); !b) return fail(b.error());
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    ids.push_back((*stmt)->int64(0));
  }
  thread.event_ids = std::move(ids);
  return thread;
}

}  // namespace vellumark
