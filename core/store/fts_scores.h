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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// The matches of an expression handed out best first (the highest score first, equal scores
// by ascending rowid), each with the score fts_scores gives it, bit for bit.
//
// For an expression of one phrase over the whole index (a word, or the word being typed as a
// prefix, which can match a fifth of a memory), a match's length, the one figure of its score
// that costs a lookup of its own, is read only once the match may come next. Until then its
// score is bounded from above by the same formula at the shortest length its hits allow (in
// each column one past the offset of its last hit there): bm25 falls as a row grows longer, in
// floating point too, since every step of the formula rounds monotonically. Handing out the
// best thousand of 170,000 matches of a prefix then reads some thousands of lengths. Any other
// expression is scored whole, as fts_scores does.
//
// Reads the connection it was made on (under the caller's hold of the engine's mutex) until
// it is destroyed; the rows must not change meanwhile.
class FtsRanking {
 public:
  static Result<FtsRanking> of(Connection& conn, std::string_view expression,
                               std::span<const double> weights,
                               std::optional<std::pair<std::int64_t, std::int64_t>> window);
  // Of scores known already (the index's own bm25, on a connection without the functions).
  static FtsRanking of_scores(std::vector<FtsScore> scores);

  FtsRanking(FtsRanking&&) noexcept;
  FtsRanking& operator=(FtsRanking&&) noexcept;
  ~FtsRanking();

  // The matches neither handed out nor dropped.
  std::size_t left() const;
  // Drops the matches whose rowid `keep` refuses; call before the first next().
  void keep_only(const std::function<bool(std::int64_t)>& keep);
  // Appends the next `n` best matches (fewer when fewer are left) to `out`.
  Result<void> next(std::size_t n, std::vector<FtsScore>& out);

 private:
  struct State;
  explicit FtsRanking(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vellumark
