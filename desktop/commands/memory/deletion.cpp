/*
 * Commands that remove recorded events, chosen by id, thread, period, application or domain, or
 * all at once. The period, application and domain commands only build criteria and share one
 * helper; the others call the store's deletion functions themselves. Where a compaction follows,
 * it is requested only after the deletion succeeded, so a failure returns its error and starts
 * nothing.
 */
#include "desktop/commands/memory/deletion.h"

#include "core/record/deletion.h"
#include "desktop/commands/dispatcher/moment.h"

namespace vellumark::app {
namespace {

// Deletes the events matching `criteria` in short holds of the engine's mutex, then asks for
// the compaction, which runs after the answer.
Result<std::uint64_t> delete_and_compact(AppState& state, const EventCriteria& criteria) {
  EngineHolds holds(*state.engine);
  auto removed = delete_where_in_steps(holds, criteria);
  if (!removed) return fail(removed.error());
  request_compaction(state);
  return *removed;
}

}  // namespace

Result<std::uint64_t> delete_event(AppState& state, std::int64_t id) {
  // One event needs a single hold of the engine, kept until the return. An unknown id is no error
  // and answers 0.
  auto engine = state.engine->lock();
  return delete_where(engine->store(), EventCriteria{.id = id});
}

Result<std::uint64_t> delete_thread(AppState& state, std::int64_t id) {
  EngineHolds holds(*state.engine);
  auto removed = delete_thread_with_events(holds, id);
  if (!removed) return fail(removed.error());
  request_compaction(state);
  return *removed;
}

Result<std::uint64_t> delete_range(AppState& state, const AppHandle& app, std::int64_t start_ms,
                                   std::int64_t end_ms) {
  Clock& clock = *app.platform->clock;
  // Both ends pass through the same conversion. The start is included and the end is not, so equal
  // or reversed ends remove nothing.
  const std::int64_t start = to_ms(moment_from_ms(start_ms, clock));
  const std::int64_t end = to_ms(moment_from_ms(end_ms, clock));
  return delete_and_compact(state, EventCriteria{.started_from_ms = start, .started_before_ms = end});
}

Result<std::uint64_t> delete_app(AppState& state, std::string app_key) {
  return delete_and_compact(state, EventCriteria{.app_key = std::move(app_key)});
}

Result<std::uint64_t> delete_domain(AppState& state, std::string domain) {
  return delete_and_compact(state, EventCriteria{.domain = std::move(domain)});
}

Result<void> delete_everything(AppState& state) {
  EngineHolds holds(*state.engine);
  if (auto r = delete_all_in_steps(holds); !r) return r;
  request_compaction(state);
  return {};
}

void add_deletion_commands(CommandTable& table) {
  // The listed names are the keys the page sends; `state` and `app` are not among them.
  table.add(command("delete_event", Mode::immediate, &delete_event, {"id"}));
  table.add(command("delete_thread", Mode::immediate, &delete_thread, {"id"}));
  table.add(command("delete_range", Mode::immediate, &delete_range, {"startMs", "endMs"}));
  table.add(command("delete_app", Mode::immediate, &delete_app, {"appKey"}));
  table.add(command("delete_domain", Mode::immediate, &delete_domain, {"domain"}));
  table.add(command("delete_all", Mode::immediate, &delete_everything));
}

}  // namespace vellumark::app
