/*
 * Reads the clock once, derives the seven-day window from that instant, and then runs the store
 * queries one after another under a single lock of the engine. The first query that fails ends the
 * recap with its error, apart from the one for the top application. The figures are then gathered
 * in an object that sorts its keys, to which the search figures are added if the setting allows,
 * and only the finished object is turned into the ordered reply.
 */
#include "desktop/commands/history/week_recap.h"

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

// 7 days of 86,400,000 milliseconds.
constexpr std::int64_t kWeekMs = 604'800'000;
constexpr std::size_t kTopProjects = 3;

struct Window {
  std::int64_t since_ms = 0;
  std::int64_t until_ms = 0;
};

Json top_projects_json(const RecapProjects& projects) {
  Json top = Json::array();
  // With fewer than three projects the list is simply shorter, and with none it is empty.
  for (std::size_t i = 0; i < std::min(kTopProjects, projects.ranked.size()); ++i) {
    const RecapProject& p = projects.ranked[i];
    // The share is a 32-bit value; the page receives it widened, digits and all.
    const float share = projects.total == 0
                            ? 0.0f
                            : static_cast<float>(p.events) / static_cast<float>(projects.total);
    // One event out of three is sent as 0.3333333432674408, the float nearest to a third, and not
    // as 0.3333333333333333.
    top.push_back(Json{{"share", static_cast<double>(share)}, {"title", p.title}});
  }
  return top;
}

Json search_json(const SearchStats& s) {
  // Null when there is no average to give, which keeps it apart from an average of 0.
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
  // The offset in force now, in whole minutes, is used for the whole week when events are assigned
  // to days.
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(clock.offset_at(now));
  const Window w{to_ms(now) - kWeekMs, to_ms(now)};

  auto engine = state.engine->lock();
  Store& store = engine->store();
  auto new_files = count_new_files_between(store, w.since_ms, w.until_ms);
  if (!new_files) return fail(new_files.error());
  auto pages = count_pages_between(store, w.since_ms, w.until_ms);
  if (!pages) return fail(pages.error());
  auto projects = projects_between(store, w.since_ms, w.until_ms);
  if (!projects) return fail(projects.error());
  auto busiest = busiest_day_between(store, w.since_ms, w.until_ms, offset);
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
    // Although added last, "search" sorts in between "projects" and "since_ms".
    recap["search"] = search_json(*search);
  }
  return OrderedJson(recap);
}

void add_week_recap_commands(CommandTable& table) {
  table.add(command("week_recap", Mode::immediate, &week_recap));
}

}  // namespace vellumark::app
