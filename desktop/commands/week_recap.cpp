#include "desktop/commands/week_recap.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/base/time.h"
#include "core/library/recap.h"
#include "core/search/stats.h"
#include "core/store/store.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

constexpr std::int64_t kWeekMs = 604'800'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::size_t kTopProjects = 3;

struct Window {
  std::int64_t since_ms = 0;
  std::int64_t until_ms = 0;
};

Result<std::int64_t> count_in(Connection& conn, std::string_view sql, const Window& w) {
  auto count = conn.query_int(sql, w.since_ms, w.until_ms);
  if (!count) return fail(count.error());
  return count->value_or(0);
}

struct Project {
  std::string title;
  std::int64_t events = 0;
};

struct Projects {
  std::size_t distinct = 0;
  std::int64_t total = 0;       // the events of every thread of the window
  std::vector<Project> ranked;  // largest first, equal counts by title
};

// The threads that ended in the window, merged by title (compared byte for byte).
Result<Projects> projects_of(Connection& conn, const Window& w) {
  auto stmt = conn.prepare(
      "SELECT t.title, count(te.event_id) AS n FROM threads t JOIN thread_events te ON "
      "te.thread_id = t.id\n"
      "             WHERE t.end_ms BETWEEN ?1 AND ?2 GROUP BY t.id ORDER BY n DESC");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(w.since_ms, w.until_ms); !b) return fail(b.error());
  Projects projects;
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
                   [](const Project& a, const Project& b) { return a.events > b.events; });
  return projects;
}

Json top_projects_json(const Projects& projects) {
  Json top = Json::array();
  for (std::size_t i = 0; i < std::min(kTopProjects, projects.ranked.size()); ++i) {
    const Project& p = projects.ranked[i];
    // The share is a 32-bit value; the page receives it widened, digits and all.
    const float share = projects.total == 0
                            ? 0.0f
                            : static_cast<float>(p.events) / static_cast<float>(projects.total);
    top.push_back(Json{{"share", static_cast<double>(share)}, {"title", p.title}});
  }
  return top;
}

// The local date with the most events, shifted by the offset taken at the call.
Result<std::optional<Date>> busiest_day(Connection& conn, const Window& w,
                                        std::chrono::minutes offset) {
  auto stmt = conn.prepare(
      "SELECT ts_start FROM events WHERE source != 'system' AND ts_start BETWEEN ?1 AND ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(w.since_ms, w.until_ms); !b) return fail(b.error());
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

Json search_json(const SearchStats& s) {
  return Json{{"avg_ms", s.avg_ms ? Json(*s.avg_ms) : Json(nullptr)},
              {"feedback_no", s.feedback_no},
              {"feedback_yes", s.feedback_yes},
              {"first_try", s.first_try},
              {"found", s.found},
              {"searches", s.searches}};
}

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Result<OrderedJson> week_recap(AppState& state, const AppHandle& app) {
  Clock& clock = *app.platform->clock;
  const DateTime now = clock.now_utc();
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(clock.offset_at(now));
  const Window w{to_ms(now) - kWeekMs, to_ms(now)};

  auto engine = state.engine->lock();
  Store& store = engine->store();
  Connection& conn = store.conn();

  auto new_files = count_in(conn,
                            "SELECT count(DISTINCT file_path) FROM events WHERE file_path IS NOT "
                            "NULL AND ts_start BETWEEN ?1 AND ?2 AND ((source = 'file' AND event "
                            "= 'created') OR source IN ('download','screenshot'))",
                            w);
  if (!new_files) return fail(new_files.error());
  auto pages = count_in(conn,
                        "SELECT count(DISTINCT url) FROM events WHERE source = 'browser' AND url "
                        "IS NOT NULL AND ts_start BETWEEN ?1 AND ?2",
                        w);
  if (!pages) return fail(pages.error());
  auto projects = projects_of(conn, w);
  if (!projects) return fail(projects.error());
  auto busiest = busiest_day(conn, w, offset);
  if (!busiest) return fail(busiest.error());
  // No application in front this week, or a failed read: the recap shows none.
  auto top_app = top_app_between(store, w.since_ms, w.until_ms);
  auto found = sum_day_counters(store, "lib:found:", datetime_from_ms(w.since_ms), now);
  if (!found) return fail(found.error());
  auto dates = count_dates_found_since(store, w.since_ms);
  if (!dates) return fail(dates.error());

  // A plain object keeps its keys sorted, which is the order the recap is written in.
  Json recap = {
      {"busiest_day", optional_json(weekday_name(*busiest))},
      {"dates_found", *dates},
      {"found", *found},
      {"new_files", *new_files},
      {"pages", *pages},
      {"projects", static_cast<std::uint64_t>(projects->distinct)},
      {"since_ms", w.since_ms},
      {"top_app", top_app ? Json(*top_app) : Json(nullptr)},
      {"top_projects", top_projects_json(*projects)},
      {"until_ms", w.until_ms},
  };
  if (engine->settings().search_stats) {
    auto search = weekly_search_stats(store, now);
    if (!search) return fail(search.error());
    recap["search"] = search_json(*search);
  }
  return OrderedJson(recap);
}

void add_week_recap_commands(CommandTable& table) {
  table.add(command("week_recap", Mode::immediate, &week_recap));
}

}  // namespace vellumark::app
