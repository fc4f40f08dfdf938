#include "desktop/commands/copied/copied_text_list.h"

#include <algorithm>
#include <chrono>

#include "core/base/time.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

constexpr std::int64_t kDefaultDays = 7;
constexpr std::int64_t kDayMs = 86'400'000;

// The most whole days between the first day the calendar can write (0000-01-01) and `now`.
std::uint64_t days_since_calendar_start(DateTime now) {
  const std::int64_t start_ms =
      to_ms(DateTime(std::chrono::sys_days(std::chrono::year(0) / 1 / 1)));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(to_ms(now) - start_ms, 0) / kDayMs);
}

}  // namespace

Result<CopiedTexts> copied_text_list(AppState& state, const AppHandle& app,
                                     std::optional<std::int64_t> days,
                                     std::optional<std::string> query) {
  const std::int64_t wanted = days.value_or(kDefaultDays);
  // A window that begins after now holds nothing, not even a day of skipped copies.
  if (wanted < 0) return CopiedTexts{};
  const DateTime now = app.platform->clock->now_utc();
  const std::uint64_t span =
      std::min(static_cast<std::uint64_t>(wanted), days_since_calendar_start(now));
  auto engine = state.engine->lock();
  return copied_texts(engine->store(), span, query.value_or(""), now);
}

void add_copied_text_commands(CommandTable& table) {
  table.add(command("copied_text_list", Mode::immediate, &copied_text_list, {"days", "query"}));
}

}  // namespace vellumark::app
