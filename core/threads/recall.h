#pragma once
// Recall of a period: what the user was doing in a time window, told back as activities
// (a hedged title, the period, a few plain-language bullets, up to eight key events and the
// stored thread it corresponds to) with the active and away minutes of the window.
//
// The activities are clustered afresh from the window's events, so a recall is as current
// as the events themselves; the stored threads only lend their ids. Runs on the caller's
// thread (the caller holds the engine's mutex) and only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"

namespace vellumark {

class Store;

// One activity of the window: a clustered thread as the user is shown it.
struct RecallActivity {
  std::string title;
  float confidence = 0.0f;
  std::string hedge;  // "Looks like", "Likely" or "Possibly"
  DateTime start{};
  DateTime end{};
  std::vector<std::string> bullets;  // at most eight, in a fixed order of kinds
  std::vector<Event> key_items;      // at most eight of the thread's events, in time order
  std::optional<std::int64_t> thread_id;
};

struct RecallResult {
  TimeWindow window;
  // From the first non-system event's start to the latest end among them.
  std::optional<TimeWindow> active_span;
  std::vector<RecallActivity> activities;  // longest first
  std::uint32_t active_minutes = 0;
  std::uint32_t away_minutes = 0;
  // Set only when the window holds no event other than system events.
  std::optional<std::string> message;
};

// The message of a window without any activity.
inline constexpr std::string_view kNoActivityMessage =
    "I didn't find any activity in this period. The computer may have been off, asleep, or "
    "Vellumark was paused.";

// The JSON sent to the pages, keys in field order; date-times as in the Event JSON and a
// window as {"start", "end"}.
OrderedJson to_json(const RecallActivity& activity);
OrderedJson to_json(const RecallResult& result);

// What the user was doing in `window`. `now` closes an away period still open at the end
// of a window that reaches into the future. Fails with the database's failure when reading
// the events or the stored threads fails.
Result<RecallResult> recall_activity(Store& store, const TimeWindow& window, DateTime now);

// The two hours centred on `moment`.
TimeWindow hour_window_around(DateTime moment);

// Whether the thread's event ids hold `event_id`.
bool thread_has_event(const ActivityThread& thread, std::int64_t event_id);

// "1 <singular>" for a count of 1, otherwise "<count> <plural>".
std::string count_phrase(std::uint64_t count, std::string_view singular, std::string_view plural);

// The hedge word for a thread confidence: "Looks like" from 0.75, "Likely" from 0.5,
// "Possibly" below.
std::string_view hedge_for(float confidence);

}  // namespace vellumark
