/*
 * Turns an EventFilter into a SQL condition and answers, for one search, which event ids meet it.
 * to_sql builds the condition; FilterCheck::check runs it for ids not yet decided and records the
 * answers in known_, from which passing builds its list. domain_ids narrows beforehand: it takes
 * its bounds from id_window, and once it has produced a list, check drops ids outside it without a
 * query. Both keep a successful result for later calls.
 */
#include "core/store/event_filter.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/store/id_lists.h"

namespace vellumark {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// A time range holding more events than this is not turned into an id window: scanning its
// start times would cost more than the window saves, and a range that wide lets enough of the
// best matches through anyway.
constexpr std::size_t kWindowScanLimit = 100'000;

}  // namespace

std::string EventFilter::to_sql(std::vector<SqlValue>& params) const {
  std::vector<std::string> clauses = {"1=1"};
  if (time_range) {
    clauses.push_back("e.ts_start >= ? AND e.ts_start < ?");
    params.emplace_back(to_ms(time_range->start));
    params.emplace_back(to_ms(time_range->end));
  }

  // These restrictions are alternatives, joined by OR inside one pair of brackets, without which
  // AND would bind tighter. Parameters go in as the marks are written: source file with extensions
  // pdf and md adds "file", "pdf", "md" in that order.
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
      // json_extract raises an error on text that is not JSON, which would end the whole query, so
      // json_valid guards it. coalesce keeps a NULL from making the comparison NULL. Each domain
      // takes three marks, hence the same pattern three times.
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
    // Numbered marks let one bound pattern serve several places and both statements. With two
    // domains the patterns are ?1 and ?2 and the window is ?3 and ?4.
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
  // CROSS JOIN makes SQLite visit event_domains first, so the pattern runs once per row there and
  // the index supplies that host's events.
  auto by_host = store.conn().prepare(
      "SELECT e.id FROM event_domains d CROSS JOIN events e INDEXED BY idx_events_domain ON "
      "e.domain = d.domain WHERE (" +
      hosts + ")" + in_window("e.id"));
  auto by_page = store.conn().prepare("SELECT l.event_id FROM event_links l WHERE (" + pages + ")" +
                                      in_window("l.event_id"));
  // In a store without these tables or the named index, prepare fails; the answer is then none
  // instead of an error, and callers check event by event.
  if (!by_host || !by_page) return std::optional<std::vector<std::int64_t>>{};
  std::vector<std::int64_t> ids;
  for (Statement* stmt : {&*by_host, &*by_page}) {
    if (auto b = stmt->bind_values(params); !b) return fail(b.error());
    if (auto r = append_ids(*stmt, ids); !r) return fail(r.error());
  }
  // An event can match by host and by page, and so appear twice. The sorted order is also what
  // binary_search in FilterCheck::check needs.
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
  // The outer optional says the list was worked out, the inner that it can be used. Nothing is
  // computed here: without an earlier domain_ids() call the condition alone decides.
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
  // The ids go in before to_sql appends its own parameters, because their marks stand first in the
  // statement.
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
  // Every id starts as failing and the rows returned raise those that pass, so an id with no event
  // stays 0. If a step fails, the entries are removed again; otherwise a later call would take
  // these zeros for answers.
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
  // The returned pointer leads into this object and lasts no longer than it does. An engaged outer
  // optional with an empty inner one records that there is no usable list, so the question isn't
  // worked out again.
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
  // The inner LIMIT stops one past the bound: a range of 250,000 events yields a count of 100,001,
  // enough to know it is too wide. The min and max then cover only the rows read, so they are not
  // used.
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

}  // namespace vellumark
