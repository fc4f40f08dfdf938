#pragma once
// The full-text candidates of a search: the events matching a full-text expression and a
// filter, best first.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/store/event_filter.h"
#include "core/store/store.h"

namespace vellumark {

// One full-text match: larger scores are better (the negated BM25 value).
struct FtsCandidate {
  std::int64_t id = 0;
  double score = 0.0;
  bool is_file = false;  // the event's source is file, document or download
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

}  // namespace vellumark
