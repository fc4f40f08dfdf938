#pragma once
// The store's read operations on events and activity threads: the filter that listings
// and search share with its SQL condition, the newest events matching a filter, events by
// id, the text of one event, the full-text candidates of a search, and the readers of
// stored threads.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"
#include "core/store/store.h"

namespace vellumark {

// Restrictions on events for listing and search. `sources`, `file_exts` and `app_keys` form
// one group (an event passes when it meets any non-empty one of them); every other
// restriction is required. System events are always left out.
struct EventFilter {
  std::vector<SourceType> sources;
  std::vector<std::string> file_exts;  // exact comparison; callers pass lower case
  std::vector<std::string> app_keys;   // exact comparison
  // Events whose host, or the page they came from ("source_url", "referrer"), contains one
  // of these texts, ignoring case.
  std::vector<std::string> domains;
  std::optional<TimeWindow> time_range;  // start inclusive, end exclusive
  bool hide_flagged = false;             // leave out events with flag bit 8 (notes)

  // The WHERE condition over the table alias "e"; appends one parameter per "?" to
  // `params`, in the order the marks appear.
  std::string to_sql(std::vector<SqlValue>& params) const;
};

// One full-text match: larger scores are better (the negated BM25 value).
struct FtsCandidate {
  std::int64_t id = 0;
  double score = 0.0;
  bool is_file = false;  // the event's source is file, document or download
};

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
Result<EventsPage> events_page_after(Store& store, std::int64_t end_ms, const EventPageCursor& after,
                                     std::size_t limit, std::chrono::nanoseconds budget);

// The ids of the threads, latest end first (equal ends by descending id), at most `limit`.
Result<std::vector<std::int64_t>> thread_ids_by_end(Store& store, std::size_t limit);

// The threads of `ids` that are still there, each with its event ids, in the order of `ids`.
Result<std::vector<ActivityThread>> threads_by_ids(Store& store, std::span<const std::int64_t> ids);

// Whether a page visit of `url` (as recorded: cleaned) starting at `ts_ms` is recorded.
Result<bool> page_visit_recorded(Store& store, std::string_view url, std::int64_t ts_ms);

// Every distinct path of the events of files, downloads, screenshots and documents.
Result<std::set<std::string>> recorded_file_paths(Store& store);

// What showing or reading an event's picture needs of its row; the metadata as the JSON text
// it is stored as, for a caller that reads it more strictly than Event does.
struct EventPicture {
  std::optional<std::string> screenshot;
  std::optional<std::string> file_path;
  std::optional<std::string> metadata;
};
// None when there is no such event.
Result<std::optional<EventPicture>> event_picture(Store& store, std::int64_t id);

// The extracted text of one event; none when there is no such event or no text.
Result<std::optional<std::string>> event_text(Store& store, std::int64_t id);

// Which events pass one filter, worked out once per id however many times a search asks: the
// keyword stages and the meaning side of one search share one. An id's answer comes from the
// compact index that holds every column the filter reads, not from the event's row. Also
// knows the range of event ids inside the filter's time range, which bounds full-text scans
// (events are mostly stored in time order, so a recent week is a narrow band of ids).
// Valid for one search: a change to the events afterwards is not seen.
class FilterCheck {
 public:
  FilterCheck(Store& store, const EventFilter& filter);

  const EventFilter& filter() const { return filter_; }

  struct Passed {
    std::int64_t id;
    bool is_file;  // the event's source is file, document or download
  };
  // The ids among `ids` whose events exist and pass the filter, in the order given.
  Result<std::vector<Passed>> passing(std::span<const std::int64_t> ids);

  // The ids, ascending, of every event inside the id window that the filter's domains admit
  // (by its host or by a page its metadata names); every event that passes is among them.
  // Found through the store's host tables in one lookup per search. None when the filter
  // names no domain, when a domain admits events without any host (an empty text), or when
  // the store has no host tables; the filter is then checked event by event.
  Result<const std::vector<std::int64_t>*> domain_ids();

  // The smallest and largest id of the events whose start lies in the filter's time range:
  // every event that passes has an id between them. None when there is no time range, or when
  // the range holds so many events that bounding by id would not pay; an empty pair (first
  // greater than second) when it holds no event at all.
  Result<std::optional<std::pair<std::int64_t, std::int64_t>>> id_window();

 private:
  Result<void> check(std::span<const std::int64_t> ids);

  Store& store_;
  EventFilter filter_;
  // id -> 0 fails (or no such event), 1 passes, 2 passes and is a file.
  std::unordered_map<std::int64_t, std::uint8_t> known_;
  std::optional<std::optional<std::pair<std::int64_t, std::int64_t>>> window_;
  std::optional<std::optional<std::vector<std::int64_t>>> domain_ids_;
};

// The events matching a full-text expression and the filter, best first, at most 200. An
// expression of white space only gives none without a query.
//
// The work is bounded by the filter, not only by the number of matches: only matches inside
// the filter's id window, and among its domain ids when it names domains, are scored; they are
// put in order and checked against the filter (through `check`, which remembers its answers
// for the search's later stages) best first, only until 200 pass.
Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 const EventFilter& filter);
Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 FilterCheck& check);

// One stored thread with its event ids.
Result<std::optional<ActivityThread>> thread(Store& store, std::int64_t id);

// The stored threads that ended last, latest first, each with its event ids.
Result<std::vector<ActivityThread>> recent_threads(Store& store, std::uint32_t limit);

// The same threads without their event ids (`event_ids` empty), for a caller that reads only
// the threads' own columns: the ids of a few hundred threads are thousands of lookups.
Result<std::vector<ActivityThread>> recent_thread_rows(Store& store, std::uint32_t limit);

// The thread with `event_ids` replaced by the ids of its events that still exist, in order
// of their start times.
Result<ActivityThread> thread_event_ids(Store& store, ActivityThread thread);

// Every row of a prepared statement that selects kThreadColumns, each thread completed
// with its event ids.
Result<std::vector<ActivityThread>> read_threads(Store& store, Statement& stmt);

}  // namespace vellumark
