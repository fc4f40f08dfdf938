#pragma once
// The figures of the weekly recap: the busiest day of the period and its weekday, the
// application the user spent the most time in, and how many dates were found in files.
//
// The store operations only read, on the caller's thread with the engine's mutex held by
// the caller; their failures are the store's. The other two are pure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/time.h"

namespace vellumark {

class Store;

// The date with the largest count; of dates with equal counts, the later. None for an
// empty map.
std::optional<Date> week_busiest_day(const std::map<Date, std::uint64_t>& counts_by_day);

// "Monday" ... "Sunday"; none for none and for a date that does not exist.
std::optional<std::string> weekday_name(std::optional<Date> date);

// The name of the application in front for the longest total time among the application
// events starting in [start_ms, end_ms] (an event without an end counts 0), ties going to
// the one with more events. Fails with no_rows_error() (core/base/sqlite.h) when the period
// has no application events, which the recap shows as no application.
Result<std::string> top_app_between(Store& store, std::int64_t start_ms, std::int64_t end_ms);

// The number of found dates whose event started at or after `start_ms`.
Result<std::int64_t> count_dates_found_since(Store& store, std::int64_t start_ms);

}  // namespace vellumark
