#include "core/store/event_listings.h"

#include <algorithm>
#include <utility>

#include "core/store/id_lists.h"

namespace vellumark {
namespace {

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

// The index seek starts at the cursor's start: with the row value alone as the lower
// bound, SQLite starts each page at the first event and skips every one read before, which
// made reading the whole memory quadratic.
Result<EventsPage> events_page_after(Store& store, std::int64_t end_ms,
                                     const EventPageCursor& after, std::size_t limit,
                                     std::chrono::nanoseconds budget) {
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

}  // namespace vellumark
