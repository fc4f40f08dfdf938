#include "core/library/recap.h"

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

}  // namespace vellumark
