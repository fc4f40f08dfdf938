/*
 * Keeps the search tally with its own SQL: one row per search in search_log, per opened result in
 * search_found and per answer in search_feedback. The three recorders go through the insert
 * template, which reduces any database error to false, and they bring values into range before
 * binding them. The once-a-day prompt uses the key-value store instead of a table of its own. The
 * engine lock taken at the top of each command covers the setting check and the write together.
 */
#include "desktop/commands/search_stats.h"

#include <algorithm>
#include <string>

#include "core/base/time.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

constexpr const char* kPromptDayKey = "stats:prompt_day";

std::int64_t now_ms(const AppHandle& app) {
  return to_ms(app.platform->clock->now_utc());
}

// Runs one insert of the tally; false when it could not be written.
template <class... Args>
bool insert(Engine& engine, std::string_view sql, const Args&... args) {
  // Preparing, binding and running can each fail, and the first failure ends the call. The
  // arguments bind in order, so they must follow the numbering ?1, ?2 and so on in the SQL.
  auto stmt = engine.store().conn().prepare_cached(sql);
  if (!stmt) return false;
  if (!(*stmt)->bind_all(args...)) return false;
  return static_cast<bool>((*stmt)->run());
}

}  // namespace

std::int64_t stats_search(AppState& state, const AppHandle& app, std::int64_t results) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return 0;
  // A count of -3 is stored as 0 and 12 as 12. The template argument is spelled out because the
  // literal 0 is an int and std::max needs both sides to have one type.
  if (!insert(*engine, "INSERT INTO search_log (ts, results) VALUES (?1, ?2)", now_ms(app),
              std::max<std::int64_t>(results, 0)))
    return 0;
  // The row id is that of the connection's latest insert, so it has to be read before the lock is
  // released or another row is inserted.
  return engine->store().conn().last_insert_rowid();
}

void stats_found(AppState& state, const AppHandle& app, std::optional<std::int64_t> search_id,
                 std::int64_t rank, std::int64_t ms, bool is_file) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return;
  // An id of 0 means that no search row was stored, so it is bound as null rather than as a
  // reference to a row that does not exist.
  if (search_id && *search_id <= 0) search_id.reset();
  (void)insert(*engine,
               "INSERT INTO search_found (ts, search_id, rank, ms, is_file) "
               "VALUES (?1, ?2, ?3, ?4, ?5)",
               now_ms(app), search_id, std::max<std::int64_t>(rank, 1),
               std::max<std::int64_t>(ms, 0), std::int64_t{is_file ? 1 : 0});
}

bool stats_prompt_due(AppState& state, const AppHandle& app) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return false;
  const std::string today = day_key(app.platform->clock->now_utc());
  auto last = engine->store().kv_get(kPromptDayKey);
  // Both a failed read and a day already stored answer false; only a readable, different day goes
  // on to the write.
  if (!last || *last == today) return false;
  return static_cast<bool>(engine->store().kv_set(kPromptDayKey, today));
}

void stats_feedback(AppState& state, const AppHandle& app, bool found) {
  auto engine = state.engine->lock();
  if (!engine->settings().search_stats) return;
  (void)insert(*engine, "INSERT INTO search_feedback (ts, found) VALUES (?1, ?2)", now_ms(app),
               std::int64_t{found ? 1 : 0});
}

Result<void> stats_reset(AppState& state) {
  auto engine = state.engine->lock();
  // The statements run in this order, and the key in the last one must stay equal to
  // kPromptDayKey, or a reset would leave the prompt's day behind.
  return engine->store().conn().exec(
      "DELETE FROM search_log; DELETE FROM search_found; DELETE FROM search_feedback; "
      "DELETE FROM kv WHERE key = 'stats:prompt_day';");
}

void add_search_stats_commands(CommandTable& table) {
  table.add(command("stats_search", Mode::immediate, &stats_search, {"results"}));
  table.add(
      command("stats_found", Mode::immediate, &stats_found, {"searchId", "rank", "ms", "isFile"}));
  table.add(command("stats_prompt_due", Mode::immediate, &stats_prompt_due));
  table.add(command("stats_feedback", Mode::immediate, &stats_feedback, {"found"}));
  table.add(command("stats_reset", Mode::immediate, &stats_reset));
}

}  // namespace vellumark::app
