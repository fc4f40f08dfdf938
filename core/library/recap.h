#pragma once
// The figures of the weekly recap: the files and pages that were new, the projects (threads)
// worked on, the busiest day of the period and its weekday, the application the user spent
// the most time in, and how many dates were found in files. Periods are in milliseconds
// since the epoch, both ends included.
//
// The store operations only read, on the caller's thread with the engine's mutex held by
// the caller; their failures are the store's. The other two are pure.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The distinct files created, downloaded or captured as screenshots in the period.
Result<std::int64_t> count_new_files_between(Store& store, std::int64_t since_ms,
                                             std::int64_t until_ms);

// The distinct addresses of the pages visited in the period.
Result<std::int64_t> count_pages_between(Store& store, std::int64_t since_ms,
                                         std::int64_t until_ms);

struct RecapProject {
  std::string title;
  std::int64_t events = 0;
};
struct RecapProjects {
  std::size_t distinct = 0;
  std::int64_t total = 0;            // the events of every thread of the period
  std::vector<RecapProject> ranked;  // largest first, equal counts by title
};
// The threads that ended in the period, merged by title (compared byte for byte).
Result<RecapProjects> projects_between(Store& store, std::int64_t since_ms, std::int64_t until_ms);

// The local date with the most events of the period (system events left out), the local
// time being the UTC time shifted by `offset`; none when the period has none.
Result<std::optional<Date>> busiest_day_between(Store& store, std::int64_t since_ms,
                                                std::int64_t until_ms, std::chrono::minutes offset);

// The number of found dates whose event started at or after `start_ms`.
Result<std::int64_t> count_dates_found_since(Store& store, std::int64_t start_ms);

}  // namespace vellumark
