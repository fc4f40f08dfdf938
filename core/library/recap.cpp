#include "core/library/recap.h"

#include <algorithm>
#include <array>

#include "core/store/store.h"

namespace vellumark {

std::optional<Date> week_busiest_day(const std::map<Date, std::uint64_t>& counts_by_day) {
  std::optional<Date> busiest;
  std::uint64_t most = 0;
  // The map runs from the earliest date on, so ">=" lets a later date win a tie.
  for (const auto& [day, count] : counts_by_day) {
    if (busiest && count < most) continue;
    busiest = day;
    most = count;
  }
  return busiest;
}

std::optional<std::string> weekday_name(std::optional<Date> date) {
  static constexpr std::array<const char*, 7> kNames = {
      "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  if (!date || !date->ok()) return std::nullopt;
  std::chrono::weekday day{std::chrono::sys_days(*date)};
  return kNames[day.iso_encoding() - 1];
}

Result<std::string> top_app_between(Store& store, std::int64_t start_ms, std::int64_t end_ms) {
  auto stmt = store.conn().prepare(
      "SELECT app_name FROM events WHERE source = 'application' AND app_name IS NOT NULL AND "
      "ts_start BETWEEN ?1 AND ?2\n"
      "GROUP BY app_name ORDER BY sum(coalesce(ts_end, ts_start) - ts_start) DESC, count(*) DESC "
      "LIMIT 1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(start_ms, end_ms); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_rows_error());
  return stmt->text(0);
}

Result<std::int64_t> count_dates_found_since(Store& store, std::int64_t start_ms) {
  auto count = store.conn().query_int(
      "SELECT count(DISTINCT d.id) FROM file_dates d JOIN events e ON e.id = d.event_id "
      "WHERE e.ts_start >= ?1",
      start_ms);
  if (!count) return fail(count.error());
  return count->value_or(0);
}

Result<std::int64_t> count_new_files_between(Store& store, std::int64_t since_ms,
                                             std::int64_t until_ms) {
  // Read through the time index: the store keeps no planner statistics, and without them
  // the planner splits the OR over the source index and walks every file, download and
  // screenshot of all time (seconds on a year of use) to count one week's.
  auto count = store.conn().query_int(
      "SELECT count(DISTINCT file_path) FROM events INDEXED BY idx_events_ts "
      "WHERE file_path IS NOT NULL AND ts_start BETWEEN ?1 AND ?2 AND "
      "((source = 'file' AND event = 'created') OR source IN ('download','screenshot'))",
      since_ms, until_ms);
  if (!count) return fail(count.error());
  return count->value_or(0);
}

Result<std::int64_t> count_pages_between(Store& store, std::int64_t since_ms,
                                         std::int64_t until_ms) {
  auto count = store.conn().query_int(
      "SELECT count(DISTINCT url) FROM events WHERE source = 'browser' AND url IS NOT NULL AND "
      "ts_start BETWEEN ?1 AND ?2",
      since_ms, until_ms);
  if (!count) return fail(count.error());
  return count->value_or(0);
}

Result<RecapProjects> projects_between(Store& store, std::int64_t since_ms,
                                       std::int64_t until_ms) {
  // Read through the end-time index: without planner statistics SQLite walks every link of
  // every thread ever made (thread_events whole) and looks each thread up, where the week's
  // threads and their own links are all it needs.
  auto stmt = store.conn().prepare(
      "SELECT t.title, count(te.event_id) AS n FROM threads t INDEXED BY idx_threads_end JOIN "
      "thread_events te ON te.thread_id = t.id\n"
      "             WHERE t.end_ms BETWEEN ?1 AND ?2 GROUP BY t.id ORDER BY n DESC");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(since_ms, until_ms); !b) return fail(b.error());
  RecapProjects projects;
  std::map<std::string, std::int64_t> by_title;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::int64_t n = stmt->int64(1);
    projects.total += n;
    by_title[stmt->text(0)] += n;
  }
  projects.distinct = by_title.size();
  for (auto& [title, n] : by_title) projects.ranked.push_back({title, n});
  // The map gave ascending titles; a stable sort keeps them so among equal counts.
  std::stable_sort(projects.ranked.begin(), projects.ranked.end(),
                   [](const RecapProject& a, const RecapProject& b) { return a.events > b.events; });
  return projects;
}

Result<std::optional<Date>> busiest_day_between(Store& store, std::int64_t since_ms,
                                                std::int64_t until_ms,
                                                std::chrono::minutes offset) {
  constexpr std::int64_t kDayMs = 86'400'000;
  auto stmt = store.conn().prepare(
      "SELECT ts_start FROM events WHERE source != 'system' AND ts_start BETWEEN ?1 AND ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(since_ms, until_ms); !b) return fail(b.error());
  const std::int64_t offset_ms = std::chrono::milliseconds(offset).count();
  std::map<std::int64_t, std::uint64_t> by_day;  // days since the epoch
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    std::int64_t local_ms = 0;
    if (__builtin_add_overflow(stmt->int64(0), offset_ms, &local_ms)) continue;
    std::int64_t day = local_ms / kDayMs;
    if (local_ms % kDayMs < 0) --day;
    ++by_day[day];
  }
  std::map<Date, std::uint64_t> counts;
  for (const auto& [day, n] : by_day) {
    const Date date = civil_from_days(day);
    if (date.ok()) counts[date] = n;
  }
  return week_busiest_day(counts);
}

}  // namespace vellumark
