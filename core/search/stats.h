#pragma once
// The private tally of searches (search_log, search_found, search_feedback), written by the
// statistics commands when the user allows it, and the week's figures read back from it.
// All run on the store's connection; the caller holds the engine's mutex.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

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

// Notes one search run at `ts_ms` with its number of results (a negative number counts as
// none); returns the search's id for record_search_found.
Result<std::int64_t> record_search(Store& store, std::int64_t ts_ms, std::int64_t results);

// Notes a file opened from a search at `rank` (counted from 1; smaller counts as 1), `ms`
// after the search (a negative time counts as 0). `search_id` is the id record_search gave, or
// none when it is not known.
Result<void> record_search_found(Store& store, std::int64_t ts_ms,
                                 std::optional<std::int64_t> search_id, std::int64_t rank,
                                 std::int64_t ms, bool is_file);

// Notes the user's answer to "did you find it".
Result<void> record_search_feedback(Store& store, std::int64_t ts_ms, bool found);

// Empties the tally's tables in order, then forgets `kv_keys` (the commands' own bookkeeping).
// A failure stops there: what was emptied before it stays empty.
Result<void> clear_search_stats(Store& store, std::initializer_list<std::string_view> kv_keys);

// The JSON sent to the pages: the six fields in order, avg_ms null when absent.
OrderedJson to_json(const SearchStats& stats);

// The figures of the seven days up to `now` (rows at exactly now − 7 days included). Fails
// with the database's failure when any of its queries fails; no partial figures.
Result<SearchStats> weekly_search_stats(Store& store, DateTime now);

}  // namespace vellumark
