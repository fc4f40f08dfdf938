/*
 * Every command here locks the engine for its whole run, while the helpers from
 * core/search/stats.h write and clear the rows, so no SQL appears. The recorders and the prompt
 * check read the setting under that lock before they use the clock or the store. The prompt keeps
 * its state as one key in the key-value store, which is why the reset passes that key along with
 * the tally.
 */
#include "desktop/commands/search/search_stats.h"

#include <algorithm>
#include <string>

#include "core/base/time.h"
#include "core/search/stats.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

constexpr const char* kPromptDayKey = "stats:prompt_day";

std::int64_t now_ms(const AppHandle& app) {
  return to_ms(app.platform->clock->now_utc());
}

}  // namespace

std::int64_t stats_search(AppState& state, const AppHandle& app, std::int64_t results) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return 0;
  // A failed write gives 0, the same answer as with the setting off; stats_found takes such an id
  // as none.
  return record_search(engine->store(), now_ms(app), results).value_or(0);
}

void stats_found(AppState& state, const AppHandle& app, std::optional<std::int64_t> search_id,
                 std::int64_t rank, std::int64_t ms, bool is_file) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return;
  // The opened result is still recorded without its search: 0 or -7 becomes no id, 2 stays 2.
  if (search_id && *search_id <= 0) search_id.reset();
  (void)record_search_found(engine->store(), now_ms(app), search_id, rank, ms, is_file);
}

bool stats_prompt_due(AppState& state, const AppHandle& app) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return false;
  const std::string today = day_key(app.platform->clock->now_utc());
  auto last = engine->store().kv_get(kPromptDayKey);
  // A failed read answers false. With no day stored yet the read succeeds with a value that
  // differs from today, so the first call goes on.
  if (!last || *last == today) return false;
  // The prompt is due only once the day is stored; answering true after a failed write would make
  // it due again on the next call.
  return static_cast<bool>(engine->store().kv_set(kPromptDayKey, today));
}

void stats_feedback(AppState& state, const AppHandle& app, bool found) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return;
  (void)record_search_feedback(engine->store(), now_ms(app), found);
}

Result<void> stats_reset(AppState& state) {
  auto engine = state.engine->lock();
  return clear_search_stats(engine->store(), {kPromptDayKey});
}

void add_search_stats_commands(CommandTable& table) {
  // The listed names are the JSON argument keys, in the order of the parameters that follow the
  // state and the handle.
  table.add(command("stats_search", Mode::immediate, &stats_search, {"results"}));
  table.add(
      command("stats_found", Mode::immediate, &stats_found, {"searchId", "rank", "ms", "isFile"}));
  table.add(command("stats_prompt_due", Mode::immediate, &stats_prompt_due));
  table.add(command("stats_feedback", Mode::immediate, &stats_feedback, {"found"}));
  table.add(command("stats_reset", Mode::immediate, &stats_reset));
}

}  // namespace vellumark::app
