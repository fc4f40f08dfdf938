/*
 * Turns a picked moment or a typed question into one time window and hands that window to the
 * recall. The present is read once, so the question is parsed against the same instant that the
 * recall gets as its now.
 */
#include "desktop/commands/history/what_was_i_doing.h"

#include "core/text/timeparse.h"
#include "desktop/commands/dispatcher/moment.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {

TimeWindow recall_window(std::optional<std::string> query, std::optional<DateTime> at,
                         const LocalNow& now) {
  // Centred one hour back so that the window ends now: at 14:20 it runs from 12:20 to 14:20.
  const TimeWindow last_two_hours = hour_window_around(now.utc - std::chrono::hours(1));
  if (at) return hour_window_around(*at);
  if (!query) return last_two_hours;
  const TimeQuery parsed = parse_time_range(*query, now);
  // The moment is tested first, so a query that yields both is answered around its moment.
  if (parsed.moment) return hour_window_around(*parsed.moment);
  if (parsed.range) return *parsed.range;
  return last_two_hours;
}

Result<RecallResult> what_was_i_doing(AppState& state, const AppHandle& app,
                                      std::optional<std::string> query,
                                      std::optional<std::int64_t> at_ms) {
  const LocalNow now = local_now(*app.platform->clock);
  std::optional<DateTime> at;
  if (at_ms) at = moment_from_ms(*at_ms, *app.platform->clock);
  const TimeWindow window = recall_window(std::move(query), at, now);
  auto engine = state.engine->lock();
  return recall_activity(engine->store(), window, now.utc);
}

void add_what_was_i_doing_command(CommandTable& table) {
  table.add(command("what_was_i_doing", Mode::immediate, &what_was_i_doing, {"query", "atMs"}));
}

}  // namespace vellumark::app
