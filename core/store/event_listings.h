#pragma once
// Reading events: the newest events matching a filter, events by id (as Events or straight
// from their rows as JSON), one event, and every event page after page.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"
#include "core/store/event.h"
#include "core/store/event_filter.h"
#include "core/store/store.h"

namespace vellumark {

// The newest events matching `filter`, newest first (equal start times by descending id), at
// most `limit`, only those starting before `before` when it is given. The newest events are
// checked against the filter through its index until enough pass; when few of the newest
// 20,000 do, that index is read whole, so a rare filter never reads every event's row.
Result<std::vector<Event>> recent_events(Store& store, const EventFilter& filter,
                                         std::uint32_t limit, std::optional<DateTime> before);

// The JSON array of those events (each as append_event_json writes it), written straight from
// their rows; false, with `out` as it was, where a text of one of them is not valid UTF-8.
// A listing of thousands of events with their texts costs less written this way than made
// into Events first.
Result<bool> append_recent_events_json(Store& store, const EventFilter& filter, std::uint32_t limit,
                                       std::optional<DateTime> before, std::string& out);

// The events with these ids in order of start time; missing ids are absent and a repeated
// id gives its event once. An empty list reads nothing.
Result<std::vector<Event>> events_by_ids(Store& store, std::span<const std::int64_t> ids);
// The same as a JSON array, as append_recent_events_json writes it.
Result<bool> append_events_json_by_ids(Store& store, std::span<const std::int64_t> ids,
                                       std::string& out);

Result<std::optional<Event>> event(Store& store, std::int64_t id);

// Every event a prepared and bound statement of `kEventColumns` selects, in its order.
Result<std::vector<Event>> read_events(Statement& stmt);

// The place a reader of every event in order has reached: the last (start, id) read.
struct EventPageCursor {
  std::int64_t ts = -1;
  std::int64_t id = 0;
};
struct EventsPage {
  std::vector<Event> events;
  bool last = false;  // nothing follows
};
// The events after `after` in order of start and id (system events left out, only those
// starting before `end_ms`): at most `limit`, and no more than `budget` of reading however
// long their texts (at least one event). A reader of the whole memory calls it page after
// page, with the engine's mutex held for each page only.
Result<EventsPage> events_page_after(Store& store, std::int64_t end_ms,
                                     const EventPageCursor& after, std::size_t limit,
                                     std::chrono::nanoseconds budget);

}  // namespace vellumark
