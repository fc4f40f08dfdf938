#pragma once
// The full-text index's relevance score of every match of a search, as the index's own
// bm25() gives it, for less work per match.
//
// bm25() reads each matching row's length with a statement of its own (a statement started,
// stepped and reset for each of a hundred thousand matches of a common word), and counts the
// rows that hold each phrase with a second full pass over the matches. Here the lengths are
// read through one blob handle moved from row to row, and for an expression of one phrase
// over the whole index the rows holding it are the matches themselves, counted as they are
// read: the same integers go into the same formula in the same order, so every score is
// bit for bit the one bm25() gives.
//
// Runs on the caller's thread on the store's connection (the caller holds the engine's mutex).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// Makes the functions the scoring reads rows with known to a connection. A connection
// without them scores through bm25() itself.
Result<void> register_fts_scores(Connection& conn);

struct FtsScore {
  std::int64_t id = 0;
  double score = 0;  // -bm25(events_fts, weights...)
};

// Every match of `expression` in events_fts, in rowid order, with -bm25(events_fts, weights),
// only rowids in [window.first, window.second] when a window is given.
Result<std::vector<FtsScore>> fts_scores(
    Connection& conn, std::string_view expression, std::span<const double> weights,
    std::optional<std::pair<std::int64_t, std::int64_t>> window);

}  // namespace vellumark
