#pragma once
// The history views' listings without a search: `timeline` (the events of one local day, or
// the newest ones, with an upper bound for reaching older ones), `recent_threads` (the
// newest activity threads) and `thread_detail` (one thread with its events). Immediate;
// each holds the engine's mutex for its store reads only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/time.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"
#include "desktop/commands/dispatcher/command.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {

// The most rows one listing serves, whatever the page asks (the pages ask for 200 events
// and 60 threads): a huge limit would read the whole memory under the engine's mutex.
inline constexpr std::size_t kMaxListingLimit = 10'000;

// The local day that holds `moment`: from the first instant of its local date (local
// midnight; where the zone skips or repeats midnight, the first instant whose local date it
// is) for 86,400 seconds, also on days that a clock change makes 23 or 25 hours long.
TimeWindow local_day_window(DateTime moment, Clock& zone);

// The events as a JSON array, written straight from their rows.
Result<JsonText> timeline(AppState& state, const AppHandle& app, std::optional<std::int64_t> day_ms,
                          std::optional<std::int64_t> before_ms,
                          std::optional<std::vector<std::string>> sources,
                          std::optional<std::uint64_t> limit);
Result<std::vector<ActivityThread>> recent_threads(AppState& state,
                                                   std::optional<std::uint64_t> limit);
// Null when no thread has the id.
Result<JsonText> thread_detail(AppState& state, std::int64_t id);

void add_timeline_commands(CommandTable& table);

}  // namespace vellumark::app
