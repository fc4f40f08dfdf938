#pragma once
// The filter that listings and search share: its SQL condition, and the check of which events
// pass it, worked out once per id for one search.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"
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

}  // namespace vellumark
