#include "desktop/commands/library/library_dates.h"

#include "core/store/event_reads.h"
#include "core/store/store.h"
#include "core/text/due.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {

Result<OrderedJson> lib_upcoming(AppState& state, const AppHandle& app,
                                 std::optional<std::uint64_t> limit) {
  const Date today = local_now(*app.platform->clock).today();
  std::optional<std::size_t> cap;
  if (limit) cap = static_cast<std::size_t>(*limit);
  Result<std::vector<UpcomingDate>> dates;
  {
    auto engine = state.engine->lock();
    dates = upcoming_dates(engine->store(), today, cap);
  }
  if (!dates) return fail(dates.error());
  OrderedJson reply = OrderedJson::array();
  for (const auto& date : *dates) reply.push_back(to_json(date));
  return reply;
}

Result<std::string> lib_item_text(AppState& state, std::int64_t event_id) {
  auto engine = state.engine->lock();
  auto text = event_text(engine->store(), event_id);
  if (!text) return fail(text.error());
  return text->value_or("");
}

void lib_mark_found(AppState& state, const AppHandle& app) {
  const DateTime now = app.platform->clock->now_utc();
  auto engine = state.engine->lock();
  (void)count_found_today(engine->store(), now);
}

void add_library_date_commands(CommandTable& table) {
  table.add(command("lib_upcoming", Mode::immediate, &lib_upcoming, {"limit"}));
  table.add(command("lib_item_text", Mode::immediate, &lib_item_text, {"eventId"}));
  table.add(command("lib_mark_found", Mode::immediate, &lib_mark_found));
}

}  // namespace vellumark::app
