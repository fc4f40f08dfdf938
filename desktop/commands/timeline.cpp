#include "desktop/commands/timeline.h"

#include <algorithm>
#include <array>

#include "core/store/queries.h"
#include "desktop/commands/moment.h"

namespace vellumark::app {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kDefaultTimelineLimit = 200;
constexpr std::uint64_t kDefaultThreadsLimit = 60;

constexpr std::array kSourceTypes = {
    SourceType::browser,    SourceType::application, SourceType::file,
    SourceType::screenshot, SourceType::download,    SourceType::document,
    SourceType::clipboard,  SourceType::note,        SourceType::system};

// The source type named exactly `name`; none for any other text.
std::optional<SourceType> source_named(std::string_view name) {
  for (SourceType t : kSourceTypes)
    if (to_string(t) == name) return t;
  return std::nullopt;
}

std::uint32_t bounded(std::optional<std::uint64_t> limit, std::uint64_t fallback) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(limit.value_or(fallback), kMaxListingLimit));
}

Date local_date_at(DateTime t, Clock& zone) {
  return local_date(t, zone.offset_at(t));
}

}  // namespace

TimeWindow local_day_window(DateTime moment, Clock& zone) {
  const Date date = local_date_at(moment, zone);
  const DateTime wall = DateTime(std::chrono::sys_days(date));  // midnight written as if UTC
  // The offsets in force around that midnight; a midnight is real when the zone agrees with
  // the offset it was computed with, and the earlier of two real ones comes first.
  const seconds before = zone.offset_at(wall - hours(30));
  const seconds after = zone.offset_at(wall + hours(30));
  std::optional<DateTime> start;
  for (seconds offset : {before, after, zone.offset_at(moment)}) {
    const DateTime candidate = wall - offset;
    if (zone.offset_at(candidate) == offset && (!start || candidate < *start)) start = candidate;
  }
  if (!start) {
    // Midnight is skipped: the date begins at the change. Between the two candidates the date
    // turns from the day before to this one exactly once; find the first millisecond of it.
    DateTime lo = wall - std::max(before, after);  // still the day before
    DateTime hi = wall - std::min(before, after);  // already this date
    while (hi - lo > milliseconds(1)) {
      const DateTime mid = lo + (hi - lo) / 2;
      if (local_date_at(mid, zone) < date)
        lo = mid;
      else
        hi = mid;
    }
    start = hi;
  }
  return TimeWindow{*start, *start + hours(24)};
}

Result<std::vector<Event>> timeline(AppState& state, const AppHandle& app,
                                    std::optional<std::int64_t> day_ms,
                                    std::optional<std::int64_t> before_ms,
                                    std::optional<std::vector<std::string>> sources,
                                    std::optional<std::uint64_t> limit) {
  EventFilter filter;
  Clock& clock = *app.platform->clock;
  if (day_ms) filter.time_range = local_day_window(moment_from_ms(*day_ms, clock), clock);
  // Each source once: a repeat selects nothing more, and a page sending a million repeats
  // would otherwise put a million terms in the query under the engine's mutex.
  if (sources)
    for (const std::string& name : *sources)
      if (auto t = source_named(name);
          t && std::find(filter.sources.begin(), filter.sources.end(), *t) == filter.sources.end())
        filter.sources.push_back(*t);
  filter.hide_flagged = true;
  std::optional<DateTime> before;
  if (before_ms) before = moment_from_ms(*before_ms, clock);
  auto engine = state.engine->lock();
  return recent_events(engine->store(), filter, bounded(limit, kDefaultTimelineLimit), before);
}

Result<std::vector<ActivityThread>> recent_threads(AppState& state,
                                                   std::optional<std::uint64_t> limit) {
  auto engine = state.engine->lock();
  return vellumark::recent_threads(engine->store(), bounded(limit, kDefaultThreadsLimit));
}

Result<JsonText> thread_detail(AppState& state, std::int64_t id) {
  std::optional<ActivityThread> found;
  std::vector<Event> events;
  {
    auto engine = state.engine->lock();
    auto read = vellumark::thread(engine->store(), id);
    if (!read) return fail(read.error());
    found = std::move(*read);
    // A thread without events makes no event query.
    if (found && !found->event_ids.empty()) {
      auto rows = events_by_ids(engine->store(), found->event_ids);
      if (!rows) return fail(rows.error());
      events = std::move(*rows);
    }
  }
  if (!found) return JsonText{"null"};
  // A long thread's events (thousands, with their texts) are written straight out, rather
  // than built as a value and then written.
  OrderedJson thread_json = to_json(*found);
  std::string out = R"({"thread":)";
  bool written = append_json_text(out, thread_json);
  out += R"(,"events":[)";
  for (size_t i = 0; written && i < events.size(); ++i) {
    if (i > 0) out += ',';
    written = append_event_json(out, events[i]);
  }
  if (written) {
    out += "]}";
    return JsonText{std::move(out)};
  }
  // A text that is not UTF-8 somewhere: the value's writer says where.
  OrderedJson value;
  value["thread"] = std::move(thread_json);
  value["events"] = reply_json(events);
  return json_text(value);
}

void add_timeline_commands(CommandTable& table) {
  table.add(
      command("timeline", Mode::immediate, &timeline, {"dayMs", "beforeMs", "sources", "limit"}));
  table.add(command("recent_threads", Mode::immediate, &recent_threads, {"limit"}));
  table.add(command("thread_detail", Mode::immediate, &thread_detail, {"id"}));
}

}  // namespace vellumark::app
