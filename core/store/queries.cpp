#include "core/store/queries.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/base/unicode.h"
#include "core/store/fts_scores.h"
#include "core/store/thread_id_cache.h"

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

// Reads the ids a statement selects into `ids`.
Result<void> append_ids(Statement& stmt, std::vector<std::int64_t>& ids) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    ids.push_back(stmt.int64(0));
  }
}

// The statement whose rows are the events with these ids (at least one), in the order
// `order_by` gives. The ids travel as one JSON array: a statement with a mark per id took
// longer to prepare, for a thread of thousands, than reading its rows.
Result<Statement> events_with_ids(Store& store, std::span<const std::int64_t> ids,
                                  std::string_view order_by) {
  auto stmt = store.conn().prepare("SELECT " + std::string(kEventColumns) +
                                   " FROM events WHERE id IN (SELECT value FROM json_each(?1)) "
                                   "ORDER BY " +
                                   std::string(order_by));
  if (!stmt) return fail(stmt.error());
  std::string list = "[";
  for (std::int64_t id : ids) {
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  if (auto b = stmt->bind(1, list); !b) return fail(b.error());
  return stmt;
}

// The rows of a listing: a statement to read, or none when the listing is empty.
using EventRows = std::optional<Statement>;

Result<std::vector<Event>> read_rows(Result<EventRows> rows) {
  if (!rows) return fail(rows.error());
  if (!*rows) return std::vector<Event>{};
  return read_events(**rows);
}

// The rows as a JSON array; false, with `out` as it was, where a text is not UTF-8.
Result<bool> append_rows_json(Result<EventRows> rows, std::string& out) {
  if (!rows) return fail(rows.error());
  const std::size_t before = out.size();
  out += '[';
  for (bool first = true; *rows; first = false) {
    auto row = (*rows)->step();
    if (!row) {
      out.resize(before);
      return fail(row.error());
    }
    if (!*row) break;
    if (!first) out += ',';
    auto written = append_event_row_json(out, **rows);
    if (!written || !*written) {
      out.resize(before);
      if (!written) return fail(written.error());
      return false;
    }
  }
  out += ']';
  return true;
}

}  // namespace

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

Result<Statement> recent_threads_statement(Store& store, std::uint32_t limit) {
  return store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                              " FROM threads ORDER BY end_ms DESC LIMIT " + std::to_string(limit));
}

}  // namespace

Result<std::vector<ActivityThread>> read_threads(Store& store, Statement& stmt) {
  auto rows = read_thread_rows(stmt);
  if (!rows) return fail(rows.error());
  std::vector<ActivityThread> threads = std::move(*rows);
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

namespace {

// How many of the newest events in range a listing checks against its filter, through the
// filter's index, before it reads that index whole instead: a filter that few events pass
// would otherwise read the rows of the whole memory, texts and all, newest first.
constexpr std::size_t kNewestWalked = 20'000;
constexpr std::size_t kWalkBatch = 1000;
// Ids looked up in the filter's index in one statement.
constexpr std::size_t kLookupBatch = 4000;
// The most events a service filter may admit for a listing to look each of them up rather
// than read the filter's index whole: a lookup costs about what reading a dozen of the
// index's entries in order does.
constexpr std::size_t kMostLookedUp = 60'000;

// The ids of the newest events that pass, at most `limit`, found by reading the filter's
// index whole; none when the store has no such index.
Result<std::optional<std::vector<std::int64_t>>> newest_by_filter_index(
    Store& store, const EventFilter& filter, std::uint32_t limit, std::optional<DateTime> before) {
  std::vector<SqlValue> params;
  std::string where = filter.to_sql(params);
  if (before) {
    where += " AND e.ts_start < ?";
    params.emplace_back(to_ms(*before));
  }
  auto stmt =
      store.conn().prepare("SELECT e.id FROM events e INDEXED BY idx_events_filter WHERE " + where +
                           " ORDER BY e.ts_start DESC, e.id DESC LIMIT " + std::to_string(limit));
  if (!stmt) return std::optional<std::vector<std::int64_t>>{};
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  std::vector<std::int64_t> ids;
  if (auto r = append_ids(*stmt, ids); !r) return fail(r.error());
  return std::optional(std::move(ids));
}

// The ids of the newest events that pass among `candidates` (every event that passes is
// among them), at most `limit`: each candidate looked up in the filter's index, instead of
// reading it whole. None when the store has no such index.
Result<std::optional<std::vector<std::int64_t>>> newest_among(
    Store& store, const EventFilter& filter, std::span<const std::int64_t> candidates,
    std::uint32_t limit, std::optional<DateTime> before) {
  struct Passed {
    std::int64_t ts_start, id;
  };
  std::vector<Passed> passed;
  for (std::size_t at = 0; at < candidates.size(); at += kLookupBatch) {
    const auto batch = candidates.subspan(at, std::min(kLookupBatch, candidates.size() - at));
    std::vector<SqlValue> params(batch.begin(), batch.end());
    std::string where = filter.to_sql(params);
    if (before) {
      where += " AND e.ts_start < ?";
      params.emplace_back(to_ms(*before));
    }
    auto stmt = store.conn().prepare(
        "SELECT e.ts_start, e.id FROM events e INDEXED BY idx_events_filter WHERE e.id IN (" +
        marks(batch.size()) + ") AND " + where);
    if (!stmt) return std::optional<std::vector<std::int64_t>>{};
    if (auto b = stmt->bind_values(params); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      passed.push_back({stmt->int64(0), stmt->int64(1)});
    }
  }
  // Newest first, equal start times by descending id.
  auto newer = [](const Passed& a, const Passed& b) {
    return a.ts_start != b.ts_start ? a.ts_start > b.ts_start : a.id > b.id;
  };
  const std::size_t keep = std::min<std::size_t>(limit, passed.size());
  std::partial_sort(passed.begin(), passed.begin() + static_cast<std::ptrdiff_t>(keep),
                    passed.end(), newer);
  std::vector<std::int64_t> ids;
  ids.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) ids.push_back(passed[i].id);
  return std::optional(std::move(ids));
}

}  // namespace

namespace {

// The rows of recent_events.
Result<EventRows> recent_event_rows(Store& store, const EventFilter& filter, std::uint32_t limit,
                                    std::optional<DateTime> before) {
  if (limit == 0) return EventRows{};
  // The newest events in range, newest first, checked a batch at a time until enough pass.
  std::string range = "1=1";
  std::vector<SqlValue> params;
  if (filter.time_range) {
    range += " AND ts_start >= ? AND ts_start < ?";
    params.emplace_back(to_ms(filter.time_range->start));
    params.emplace_back(to_ms(filter.time_range->end));
  }
  if (before) {
    range += " AND ts_start < ?";
    params.emplace_back(to_ms(*before));
  }
  auto walk = store.conn().prepare("SELECT id FROM events INDEXED BY idx_events_ts WHERE " + range +
                                   " ORDER BY ts_start DESC, id DESC");
  if (!walk) return fail(walk.error());
  if (auto b = walk->bind_values(params); !b) return fail(b.error());
  FilterCheck check(store, filter);
  std::vector<std::int64_t> found;
  std::size_t walked = 0;
  bool exhausted = false;
  while (found.size() < limit && !exhausted && walked < kNewestWalked) {
    std::vector<std::int64_t> batch;
    while (batch.size() < kWalkBatch) {
      auto row = walk->step();
      if (!row) return fail(row.error());
      if (!*row) {
        exhausted = true;
        break;
      }
      batch.push_back(walk->int64(0));
    }
    walked += batch.size();
    auto passed = check.passing(batch);
    if (!passed) return fail(passed.error());
    for (const FilterCheck::Passed& p : *passed) {
      if (found.size() == limit) break;
      found.push_back(p.id);
    }
    // The walk only saves work: the look-ups below give the same answer. When so few of the
    // newest pass a service filter that the walk would likely end without enough, the
    // events the filter's services admit are found now: each of them looked up is the
    // cheaper way when they are few, and otherwise they make the rest of the walk cheaper
    // (an event none admits fails without a look at the index).
    if (walked == batch.size() && found.size() < limit && !filter.domains.empty() &&
        found.size() * kNewestWalked < limit * walked / 2) {
      auto admitted = check.domain_ids();
      if (!admitted) return fail(admitted.error());
      if (*admitted && (*admitted)->size() <= kMostLookedUp) break;
    }
  }
  if (found.size() < limit && !exhausted) {
    // Few of the newest pass. A service filter's events are found through the host tables:
    // only they can pass, and each is looked up.
    auto admitted = check.domain_ids();
    if (!admitted) return fail(admitted.error());
    std::optional<std::vector<std::int64_t>> newest;
    if (*admitted && (*admitted)->size() <= kMostLookedUp) {
      auto among = newest_among(store, filter, **admitted, limit, before);
      if (!among) return fail(among.error());
      newest = std::move(*among);
    }
    if (newest) {
      if (newest->empty()) return EventRows{};
      return events_with_ids(store, *newest, "ts_start DESC, id DESC");
    }
    // Otherwise the filter's index, read whole, holds every column to check.
    auto all = newest_by_filter_index(store, filter, limit, before);
    if (!all) return fail(all.error());
    if (!*all) {  // a store without that index: its rows are read
      std::vector<SqlValue> row_params;
      std::string where = filter.to_sql(row_params);
      if (before) {
        where += " AND e.ts_start < ?";
        row_params.emplace_back(to_ms(*before));
      }
      auto stmt = store.conn().prepare("SELECT " + event_columns("e") + " FROM events e WHERE " +
                                       where + " ORDER BY e.ts_start DESC, e.id DESC LIMIT " +
                                       std::to_string(limit));
      if (!stmt) return fail(stmt.error());
      if (auto b = stmt->bind_values(row_params); !b) return fail(b.error());
      return EventRows(std::move(*stmt));
    }
    found = std::move(**all);
  }
  if (found.empty()) return EventRows{};
  // Newest first, equal start times by descending id.
  return events_with_ids(store, found, "ts_start DESC, id DESC");
}

Result<EventRows> rows_by_ids(Store& store, std::span<const std::int64_t> ids) {
  if (ids.empty()) return EventRows{};
  return events_with_ids(store, ids, "ts_start");
}

}  // namespace

Result<std::vector<Event>> recent_events(Store& store, const EventFilter& filter,
                                         std::uint32_t limit, std::optional<DateTime> before) {
  return read_rows(recent_event_rows(store, filter, limit, before));
}

Result<bool> append_recent_events_json(Store& store, const EventFilter& filter, std::uint32_t limit,
                                       std::optional<DateTime> before, std::string& out) {
  return append_rows_json(recent_event_rows(store, filter, limit, before), out);
}

Result<std::vector<Event>> events_by_ids(Store& store, std::span<const std::int64_t> ids) {
  return read_rows(rows_by_ids(store, ids));
}

Result<bool> append_events_json_by_ids(Store& store, std::span<const std::int64_t> ids,
                                       std::string& out) {
  return append_rows_json(rows_by_ids(store, ids), out);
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

constexpr std::size_t kFtsLimit = 200;
// A time range holding more events than this is not turned into an id window: scanning its
// start times would cost more than the window saves, and a range that wide lets enough of the
// best matches through anyway.
constexpr std::size_t kWindowScanLimit = 100'000;
// Ids are checked against a filter in batches: small first, larger as more are needed.
constexpr std::size_t kFirstBatch = 250;
constexpr std::size_t kLargestBatch = 4000;

constexpr std::string_view kScore = "-bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5)";

Result<std::vector<FtsScore>> read_scored(Statement& stmt) {
  std::vector<FtsScore> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    auto id = stmt.checked_int64(0);
    if (!id) return fail(id.error());
    rows.push_back({*id, stmt.real(1)});
  }
}

// The weights of bm25() for the full-text columns: title, url, file_name, app_name, text.
constexpr double kColumnWeights[] = {6.0, 2.0, 5.0, 1.0, 1.5};

// Every match of the expression inside the window, to be handed out best first.
Result<FtsRanking> fts_matches(Store& store, std::string_view expression,
                               std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  auto ranking = FtsRanking::of(store.conn(), expression, kColumnWeights, window);
  if (ranking) return ranking;
  // A connection without the scoring functions asks the index's own.
  std::string sql = "SELECT rowid, " + std::string(kScore) +
                    " AS score FROM events_fts WHERE events_fts MATCH ?1";
  if (window) sql += " AND rowid BETWEEN ?2 AND ?3";
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto bound = window ? stmt->bind_all(expression, window->first, window->second)
                      : stmt->bind(1, expression);
  if (!bound) return fail(bound.error());
  auto scored = read_scored(*stmt);
  if (!scored) return fail(scored.error());
  return FtsRanking::of_scores(std::move(*scored));
}

// The events inside `window` that `domains` admit, ascending, by the very comparisons of
// EventFilter::to_sql: the distinct hosts are matched and their events read from the host's
// index, and the pages of downloads are matched in their own small table. None when a
// domain's pattern matches the empty text (it admits events with no host, which the tables
// leave out) or the store has no such tables.
Result<std::optional<std::vector<std::int64_t>>> ids_of_domains(
    Store& store, const std::vector<std::string>& domains,
    std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  std::vector<SqlValue> params;
  std::string hosts;
  std::string pages;
  for (const std::string& domain : domains) {
    std::string pattern = "%" + to_lower(domain) + "%";
    if (std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '%'; }))
      return std::optional<std::vector<std::int64_t>>{};
    params.emplace_back(std::move(pattern));
    const std::string mark = "?" + std::to_string(params.size());
    if (!hosts.empty()) {
      hosts += " OR ";
      pages += " OR ";
    }
    hosts += "lower(coalesce(d.domain,'')) LIKE " + mark;
    pages += "l.source_url LIKE " + mark + " OR l.referrer LIKE " + mark;
  }
  if (params.empty()) return std::optional<std::vector<std::int64_t>>{};
  std::string between;
  if (window) {
    between = " BETWEEN ?" + std::to_string(params.size() + 1) + " AND ?" +
              std::to_string(params.size() + 2);
    params.emplace_back(window->first);
    params.emplace_back(window->second);
  }
  auto in_window = [&](std::string_view column) {
    return between.empty() ? std::string() : " AND " + std::string(column) + between;
  };
  auto by_host = store.conn().prepare(
      "SELECT e.id FROM event_domains d CROSS JOIN events e INDEXED BY idx_events_domain ON "
      "e.domain = d.domain WHERE (" +
      hosts + ")" + in_window("e.id"));
  auto by_page = store.conn().prepare("SELECT l.event_id FROM event_links l WHERE (" + pages + ")" +
                                      in_window("l.event_id"));
  if (!by_host || !by_page) return std::optional<std::vector<std::int64_t>>{};
  std::vector<std::int64_t> ids;
  for (Statement* stmt : {&*by_host, &*by_page}) {
    if (auto b = stmt->bind_values(params); !b) return fail(b.error());
    if (auto r = append_ids(*stmt, ids); !r) return fail(r.error());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return std::optional(std::move(ids));
}

}  // namespace

FilterCheck::FilterCheck(Store& store, const EventFilter& filter)
    : store_(store), filter_(filter) {}

Result<void> FilterCheck::check(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> unknown;
  for (std::int64_t id : ids)
    if (!known_.contains(id)) unknown.push_back(id);
  if (unknown.empty()) return {};
  std::sort(unknown.begin(), unknown.end());
  unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
  if (domain_ids_ && *domain_ids_) {
    // An event that no domain admits fails without a look at its row.
    const std::vector<std::int64_t>& admitted = **domain_ids_;
    std::erase_if(unknown, [&](std::int64_t id) {
      if (std::binary_search(admitted.begin(), admitted.end(), id)) return false;
      known_[id] = 0;
      return true;
    });
    if (unknown.empty()) return {};
  }
  std::vector<SqlValue> params;
  params.reserve(unknown.size());
  for (std::int64_t id : unknown) params.emplace_back(id);
  const std::string where = filter_.to_sql(params);
  const std::string rest = " WHERE e.id IN (" + marks(unknown.size()) + ") AND " + where;
  // The index holds every column the condition reads; a store without it (one a newer build
  // wrote and changed) is read through its rows.
  auto stmt = store_.conn().prepare(
      "SELECT e.id, e.source IN ('file','document','download') FROM events e INDEXED BY "
      "idx_events_filter" +
      rest);
  if (!stmt)
    stmt = store_.conn().prepare(
        "SELECT e.id, e.source IN ('file','document','download') FROM events e" + rest);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  for (std::int64_t id : unknown) known_[id] = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) {
      for (std::int64_t id : unknown) known_.erase(id);
      return fail(row.error());
    }
    if (!*row) return {};
    known_[stmt->int64(0)] = stmt->int64(1) != 0 ? 2 : 1;
  }
}

Result<std::vector<FilterCheck::Passed>> FilterCheck::passing(std::span<const std::int64_t> ids) {
  if (auto r = check(ids); !r) return fail(r.error());
  std::vector<Passed> out;
  for (std::int64_t id : ids) {
    const std::uint8_t k = known_.at(id);
    if (k != 0) out.push_back({id, k == 2});
  }
  return out;
}

Result<const std::vector<std::int64_t>*> FilterCheck::domain_ids() {
  if (!domain_ids_) {
    if (filter_.domains.empty()) {
      domain_ids_.emplace();
    } else {
      auto window = id_window();
      if (!window) return fail(window.error());
      if (*window && (*window)->first > (*window)->second) {
        domain_ids_.emplace(std::vector<std::int64_t>{});
      } else {
        auto found = ids_of_domains(store_, filter_.domains, *window);
        if (!found) return fail(found.error());
        domain_ids_.emplace(std::move(*found));
      }
    }
  }
  return *domain_ids_ ? &**domain_ids_ : nullptr;
}

Result<std::optional<std::pair<std::int64_t, std::int64_t>>> FilterCheck::id_window() {
  if (window_) return *window_;
  if (!filter_.time_range) {
    window_.emplace();
    return *window_;
  }
  auto stmt = store_.conn().prepare(
      "SELECT min(id), max(id), count(*) FROM (SELECT id FROM events INDEXED BY idx_events_ts "
      "WHERE ts_start >= ?1 AND ts_start < ?2 LIMIT " +
      std::to_string(kWindowScanLimit + 1) + ")");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(to_ms(filter_.time_range->start), to_ms(filter_.time_range->end)); !b)
    return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  const std::int64_t count = *row ? stmt->int64(2) : 0;
  if (count == 0)
    window_.emplace(std::pair<std::int64_t, std::int64_t>{1, 0});
  else if (static_cast<std::size_t>(count) > kWindowScanLimit)
    window_.emplace();
  else
    window_.emplace(std::pair{stmt->int64(0), stmt->int64(1)});
  return *window_;
}

Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 const EventFilter& filter) {
  FilterCheck check(store, filter);
  return fts_candidates(store, expression, check);
}

Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 FilterCheck& check) {
  std::vector<FtsCandidate> out;
  if (trim(expression).empty()) return out;
  auto window = check.id_window();
  if (!window) return fail(window.error());
  if (*window && (*window)->first > (*window)->second) return out;  // no event in the range
  auto admitted = check.domain_ids();
  if (!admitted) return fail(admitted.error());
  std::optional<std::pair<std::int64_t, std::int64_t>> bounds = *window;
  if (*admitted) {
    if ((*admitted)->empty()) return out;                           // no event of those hosts
    bounds = std::pair{(*admitted)->front(), (*admitted)->back()};  // inside the window
  }

  // Every match is found in one pass (the index reads them all anyway to find the best), then
  // handed out best first only as far as needed: until 200 pass the filter. No row handed out
  // later can rank higher than one handed out before.
  auto ranking = fts_matches(store, expression, bounds);
  if (!ranking) return fail(ranking.error());
  if (*admitted) {
    // Matches of events that no domain admits would fail the filter: they are dropped before
    // any is handed out, which leaves the order of the rest as it was.
    const std::vector<std::int64_t>& ids = **admitted;
    ranking->keep_only(
        [&](std::int64_t id) { return std::binary_search(ids.begin(), ids.end(), id); });
  }
  std::size_t batch = kFirstBatch;
  std::vector<FtsScore> best;
  std::vector<std::int64_t> ids;
  while (out.size() < kFtsLimit && ranking->left() > 0) {
    best.clear();
    if (auto r = ranking->next(batch, best); !r) return fail(r.error());
    ids.clear();
    for (const FtsScore& s : best) ids.push_back(s.id);
    auto passed = check.passing(ids);
    if (!passed) return fail(passed.error());
    std::size_t p = 0;
    for (std::size_t i = 0; i < best.size() && out.size() < kFtsLimit; ++i) {
      if (p < passed->size() && (*passed)[p].id == best[i].id) {
        out.push_back({best[i].id, best[i].score, (*passed)[p].is_file});
        ++p;
      }
    }
    batch = std::min(batch * 2, kLargestBatch);
  }
  return out;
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

Result<std::optional<EventPicture>> event_picture(Store& store, std::int64_t id) {
  auto stmt = store.conn().prepare("SELECT screenshot, file_path, metadata FROM events WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<EventPicture>();
  EventPicture picture;
  std::optional<std::string>* columns[] = {&picture.screenshot, &picture.file_path,
                                           &picture.metadata};
  for (int i = 0; i < 3; ++i) {
    auto value = stmt->checked_optional_text(i);
    if (!value) return fail(value.error());
    *columns[i] = std::move(*value);
  }
  return std::optional<EventPicture>(std::move(picture));
}

Result<std::set<std::string>> recorded_file_paths(Store& store) {
  auto stmt = store.conn().prepare(
      "SELECT DISTINCT file_path FROM events WHERE file_path IS NOT NULL AND source IN "
      "('file','download','screenshot','document')");
  if (!stmt) return fail(stmt.error());
  std::set<std::string> known;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return known;
    known.insert(stmt->text(0));
  }
}

Result<bool> page_visit_recorded(Store& store, std::string_view url, std::int64_t ts_ms) {
  auto stmt = store.conn().prepare_cached(
      "SELECT 1 FROM events WHERE source = 'browser' AND url = ?1 AND ts_start = ?2 LIMIT 1");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(std::string(url), ts_ms); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  return *row;
}

// The index seek starts at the cursor's start: with the row value alone as the lower
// bound, SQLite starts each page at the first event and skips every one read before, which
// made reading the whole memory quadratic.
Result<EventsPage> events_page_after(Store& store, std::int64_t end_ms, const EventPageCursor& after,
                                     std::size_t limit, std::chrono::nanoseconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  auto stmt = store.conn().prepare(
      "SELECT " + std::string(kEventColumns) +
      " FROM events WHERE source != 'system' AND ts_start >= max(?2, 0) AND ts_start < ?1 AND "
      "(ts_start, id) > (?2, ?3) ORDER BY ts_start, id LIMIT ?4");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(end_ms, after.ts, after.id, static_cast<std::int64_t>(limit)); !b)
    return fail(b.error());
  EventsPage page;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) {
      page.last = page.events.size() < limit;
      return page;
    }
    auto e = Event::from_row(*stmt);
    if (!e) return fail(e.error());
    page.events.push_back(std::move(*e));
    if (std::chrono::steady_clock::now() >= until) return page;
  }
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

Result<std::vector<ActivityThread>> threads_by_ids(Store& store, std::span<const std::int64_t> ids) {
  std::string marks;
  for (std::size_t i = 0; i < ids.size(); ++i) marks += i ? ",?" : "?";
  auto stmt = store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                                   " FROM threads WHERE id IN (" + marks + ")");
  if (!stmt) return fail(stmt.error());
  std::vector<SqlValue> values(ids.begin(), ids.end());
  if (auto b = stmt->bind_values(values); !b) return fail(b.error());
  auto read = read_threads(store, *stmt);
  if (!read) return fail(read.error());
  std::map<std::int64_t, ActivityThread> by_id;
  for (ActivityThread& t : *read) by_id.emplace(t.id, std::move(t));
  std::vector<ActivityThread> threads;
  for (std::int64_t id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) threads.push_back(std::move(it->second));
  return threads;
}

}  // namespace vellumark
