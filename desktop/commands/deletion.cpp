/*
 * Runs the page's deletion commands against the store that the engine owns. A handler takes the
 * engine's lock first, reaches the store through it and keeps the lock in a local until its result
 * is built, so removal and any compaction are one step to others who take that lock. Errors from
 * the store are handed back unchanged. The last function ties the handlers to their command names
 * and argument keys.
 */
#include "desktop/commands/deletion.h"

#include "core/record/deletion.h"
#include "desktop/commands/moment.h"

namespace vellumark::app {
namespace {

// Deletes the events matching `condition`, then compacts; the count of the deletion even
// when the compaction fails is lost, as the failure is what the page is told.
Result<std::uint64_t> delete_and_compact(Store& store, const EventCriteria& criteria) {
  // The removal has to succeed before the store is compacted; when it fails, its error is returned
  // and optimize is not called.
  auto removed = delete_where(store, criteria);
  if (!removed) return fail(removed.error());
  if (auto compacted = optimize(store); !compacted) return fail(compacted.error());
  return *removed;
}

}  // namespace

Result<std::uint64_t> delete_event(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  return delete_where(engine->store(), EventCriteria{.id = id});
}

// Follows the same two steps as delete_and_compact but cannot use it, because a thread is removed
// by its own call and not by event criteria. An error here may come from the compaction, after the
// removal has succeeded.
Result<std::uint64_t> delete_thread(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  Store& store = engine->store();
  auto removed = delete_thread_with_events(store, id);
  if (!removed) return fail(removed.error());
  if (auto compacted = optimize(store); !compacted) return fail(compacted.error());
  return *removed;
}

Result<std::uint64_t> delete_range(AppState& state, const AppHandle& app, std::int64_t start_ms,
                                   std::int64_t end_ms) {
  Clock& clock = *app.platform->clock;
  // The page's numbers pass through moment_from_ms and back, so the criteria hold what that
  // conversion yields. This is done before the lock is taken, and it is the only use of `app`
  // here.
  const std::int64_t start = to_ms(moment_from_ms(start_ms, clock));
  const std::int64_t end = to_ms(moment_from_ms(end_ms, clock));
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(),
                            EventCriteria{.started_from_ms = start, .started_before_ms = end});
}

Result<std::uint64_t> delete_app(AppState& state, std::string app_key) {
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(), EventCriteria{.app_key = std::move(app_key)});
}

Result<std::uint64_t> delete_domain(AppState& state, std::string domain) {
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(), EventCriteria{.domain = std::move(domain)});
}

Result<void> delete_everything(AppState& state) {
  auto engine = state.engine->lock();
  return delete_all(engine->store());
}

// The keys name only the values a page sends, in parameter order; `state` and `app` get no key.
// For delete_range "startMs" must stay first, since both bounds are 64-bit integers and swapped
// keys would still compile.
void add_deletion_commands(CommandTable& table) {
  table.add(command("delete_event", Mode::immediate, &delete_event, {"id"}));
  table.add(command("delete_thread", Mode::immediate, &delete_thread, {"id"}));
  table.add(command("delete_range", Mode::immediate, &delete_range, {"startMs", "endMs"}));
  table.add(command("delete_app", Mode::immediate, &delete_app, {"appKey"}));
  table.add(command("delete_domain", Mode::immediate, &delete_domain, {"domain"}));
  table.add(command("delete_all", Mode::immediate, &delete_everything));
}

}  // namespace vellumark::app
