#pragma once
// The week's search figures, read back from the private tally that the statistics commands
// write (search_log, search_found, search_feedback) when the user allows it.

#include <cstdint>
#include <optional>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"

namespace vellumark {

class Store;

struct SearchStats {
  std::int64_t searches = 0;   // searches run
  std::int64_t found = 0;      // files opened from a search
  std::int64_t first_try = 0;  // of those, opened from the first position
  // Mean milliseconds to open a file, over openings that took at most 60,000 ms, rounded
  // half away from zero; none when there are no such openings.
  std::optional<std::int64_t> avg_ms;
  std::int64_t feedback_yes = 0;
  std::int64_t feedback_no = 0;
};

// The JSON sent to the pages: the six fields in order, avg_ms null when absent.
OrderedJson to_json(const SearchStats& stats);

// The figures of the seven days up to `now` (rows at exactly now − 7 days included). Fails
// with the database's failure when any of its queries fails; no partial figures.
Result<SearchStats> weekly_search_stats(Store& store, DateTime now);

}  // namespace vellumark
