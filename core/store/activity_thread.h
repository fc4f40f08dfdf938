#pragma once
// The stored form of an activity thread: its counts (`ThreadSummary`) and the thread row
// (`ActivityThread`) with their JSON. The store reads and lists these rows; building them
// from events is the threads module's work.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"

namespace vellumark {

// The activity counts of one thread.
struct ThreadSummary {
  std::uint32_t web_pages = 0;
  std::uint32_t screenshots = 0;
  std::uint32_t documents = 0;
  std::uint32_t downloads = 0;
  std::uint32_t files_modified = 0;
  std::uint32_t searches = 0;
  std::uint32_t app_switches = 0;
  std::uint32_t active_minutes = 0;
  std::string kind;  // "development", "research", "documents" or "work"

  // The stored form: one compact JSON object with the fields in declaration order.
  std::string serialize() const;
  // Reads the stored form back; text that is not such an object gives the empty summary
  // (every count 0, empty kind).
  static ThreadSummary parse(std::string_view text);

  bool operator==(const ThreadSummary&) const = default;
};

OrderedJson to_json(const ThreadSummary& summary);

// The columns the threads table is read with, in this order.
inline constexpr std::string_view kThreadColumns =
    "id, title, start_ms, end_ms, summary, keywords, domains, apps, confidence";

// One activity thread. `id` is the stored row id, 0 while the thread is only built.
struct ActivityThread {
  std::int64_t id = 0;
  std::string title;
  DateTime start_time{};
  DateTime end_time{};
  ThreadSummary summary;
  std::vector<std::int64_t> event_ids;  // in the order of the events' start times
  std::vector<std::string> keywords;    // at most 8
  std::vector<std::string> domains;     // at most 10
  std::vector<std::string> apps;        // at most 10
  float confidence = 0.0f;              // within [0.3, 0.97]

  // Maps a row whose columns are kThreadColumns, in order. A column of the wrong storage
  // class is a failure; a summary or list whose JSON is broken reads as empty. `event_ids`
  // stays empty (see thread_event_ids in core/store/thread_reads.h).
  static Result<ActivityThread> from_row(const Statement& row);
};

// The JSON sent to the pages: the ten fields in order, times as RFC 3339 in UTC.
OrderedJson to_json(const ActivityThread& thread);

}  // namespace vellumark
