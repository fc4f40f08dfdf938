#include "desktop/commands/history/timeline.h"

#include <algorithm>
#include <array>

#include "core/store/event_listings.h"
#include "core/store/thread_reads.h"
#include "desktop/commands/dispatcher/moment.h"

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

Result<JsonText> timeline(AppState& state, const AppHandle& app, std::optional<std::int64_t> day_ms,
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
  const std::uint32_t most = bounded(limit, kDefaultTimelineLimit);
  auto engine = state.engine->lock();
  // A day's events, with their texts, are written straight from their rows.
  std::string out;
  auto written = append_recent_events_json(engine->store(), filter, most, before, out);
  if (!written) return fail(written.error());
  if (*written) return JsonText{std::move(out)};
  // A text that is not UTF-8 somewhere: the value's writer says where.
  auto events = recent_events(engine->store(), filter, most, before);
  if (!events) return fail(events.error());
  return json_text(reply_json(*events));
}

Result<std::vector<ActivityThread>> recent_threads(AppState& state,
                                                   std::optional<std::uint64_t> limit) {
  auto engine = state.engine->lock();
  return vellumark::recent_threads(engine->store(), bounded(limit, kDefaultThreadsLimit));
}

Result<JsonText> thread_detail(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  Store& store = engine->store();
  auto found = vellumark::thread(store, id);
  if (!found) return fail(found.error());
  if (!*found) return JsonText{"null"};
  // A long thread's events (thousands, with their texts) are written straight from their
  // rows, rather than made into events and values first.
  OrderedJson thread_json = to_json(**found);
  std::string out = R"({"thread":)";
  if (append_json_text(out, thread_json)) {
    out += R"(,"events":)";
    auto written = append_events_json_by_ids(store, (*found)->event_ids, out);
    if (!written) return fail(written.error());
    if (*written) {
      out += '}';
      return JsonText{std::move(out)};
    }
  }
  // A text that is not UTF-8 somewhere: the value's writer says where.
  auto events = events_by_ids(store, (*found)->event_ids);
  if (!events) return fail(events.error());
  OrderedJson value;
  value["thread"] = std::move(thread_json);
  value["events"] = reply_json(*events);
  return json_text(value);
}

void add_timeline_commands(CommandTable& table) {
  table.add(
      command("timeline", Mode::immediate, &timeline, {"dayMs", "beforeMs", "sources", "limit"}));
  table.add(command("recent_threads", Mode::immediate, &recent_threads, {"limit"}));
  table.add(command("thread_detail", Mode::immediate, &thread_detail, {"id"}));
}

}  // namespace vellumark::app
