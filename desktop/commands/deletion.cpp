#include "desktop/commands/deletion.h"

#include "core/base/unicode.h"
#include "core/record/deletion.h"
#include "desktop/commands/moment.h"

namespace vellumark::app {
namespace {

// Deletes the events matching `condition`, then compacts; the count of the deletion even
// when the compaction fails is lost, as the failure is what the page is told.
Result<std::uint64_t> delete_and_compact(Store& store, std::string_view condition,
                                         std::vector<SqlValue> params) {
  auto removed = delete_where(store, condition, params);
  if (!removed) return fail(removed.error());
  if (auto compacted = optimize(store); !compacted) return fail(compacted.error());
  return *removed;
}

}  // namespace

std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Result<std::uint64_t> delete_event(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  return delete_where(engine->store(), "id = ?", std::vector<SqlValue>{id});
}

Result<std::uint64_t> delete_thread(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  Store& store = engine->store();
  auto removed =
      delete_where(store, "id IN (SELECT event_id FROM thread_events WHERE thread_id = ?)",
                   std::vector<SqlValue>{id});
  if (!removed) return fail(removed.error());
  // The thread row goes even when it held no events.
  if (auto r = store.conn().execute("DELETE FROM threads WHERE id = ?", id); !r)
    return fail(r.error());
  if (auto compacted = optimize(store); !compacted) return fail(compacted.error());
  return *removed;
}

Result<std::uint64_t> delete_range(AppState& state, const AppHandle& app, std::int64_t start_ms,
                                   std::int64_t end_ms) {
  Clock& clock = *app.platform->clock;
  const std::int64_t start = to_ms(moment_from_ms(start_ms, clock));
  const std::int64_t end = to_ms(moment_from_ms(end_ms, clock));
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(), "ts_start >= ? AND ts_start < ?", {start, end});
}

Result<std::uint64_t> delete_app(AppState& state, std::string app_key) {
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(), "app_key = ?", {std::move(app_key)});
}

// The suffix test runs over the distinct domains of the memory, each found by one step in
// the index of domains (the recursive part), and then the events of the matching ones
// come from that index; tested on every event instead, the condition read the whole
// memory.
constexpr std::string_view kDomainCondition =
    "domain IN (WITH RECURSIVE d(v) AS (SELECT min(domain) FROM events UNION ALL "
    "SELECT (SELECT min(domain) FROM events WHERE domain > d.v) FROM d WHERE d.v IS NOT NULL) "
    "SELECT v FROM d WHERE v = ? OR v LIKE ? ESCAPE '\\')";

std::string_view domain_condition() {
  return kDomainCondition;
}

std::vector<SqlValue> domain_condition_params(std::string_view domain) {
  const std::string lower = to_lower(domain);
  return {lower, "%." + like_literal(lower)};
}

Result<std::uint64_t> delete_domain(AppState& state, std::string domain) {
  auto engine = state.engine->lock();
  return delete_and_compact(engine->store(), kDomainCondition, domain_condition_params(domain));
}

Result<void> delete_everything(AppState& state) {
  auto engine = state.engine->lock();
  return delete_all(engine->store());
}

void add_deletion_commands(CommandTable& table) {
  table.add(command("delete_event", Mode::immediate, &delete_event, {"id"}));
  table.add(command("delete_thread", Mode::immediate, &delete_thread, {"id"}));
  table.add(command("delete_range", Mode::immediate, &delete_range, {"startMs", "endMs"}));
  table.add(command("delete_app", Mode::immediate, &delete_app, {"appKey"}));
  table.add(command("delete_domain", Mode::immediate, &delete_domain, {"domain"}));
  table.add(command("delete_all", Mode::immediate, &delete_everything));
}

}  // namespace vellumark::app
