#pragma once
// Reading what a search query says about time and about the kind of thing wanted.
//
// "pdf from last week", "what was I doing yesterday afternoon", "screenshots around 3pm":
// parse_time_range cuts the recognised phrases out of the query and returns the window, the
// moment and the kinds they name, with the rest of the query as the text left to search for.
// It is a pure function of the query and of `now`; the patterns are compiled once and shared,
// so any thread may call it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/time.h"

namespace vellumark {

// A kind of thing a query names. The codes are shared with the search, which turns them into
// filters.
enum class QueryKind : std::uint8_t {
  Screenshot = 0,
  Pdf = 1,
  Download = 2,
  Code = 3,
  Spreadsheet = 4,
  Document = 5,
  Webpage = 6,
  Video = 7,
};

// The window a query points at: an instant t is inside when start <= t < end.
using TimeRange = TimeWindow;

struct TimeQuery {
  // The query with every recognised phrase cut out, words joined by single spaces, letter
  // case as typed. May be empty.
  std::string text;
  // The kinds the query names, in the order found, each at most once.
  std::vector<QueryKind> kinds;
  // The window the query points at; none when it names no time.
  std::optional<TimeRange> range;
  // A clock time the query names, or the middle of a part of the day it names.
  std::optional<DateTime> moment;
  // The query asks what the user was doing.
  bool is_activity_question = false;
};

// Reads `query` against `now`. Local dates are taken at now's UTC offset, and that one offset
// is used for every date, also for dates on the other side of a daylight-saving change.
// Weeks begin on Monday. Never fails.
TimeQuery parse_time_range(std::string_view query, const LocalNow& now);

}  // namespace vellumark
