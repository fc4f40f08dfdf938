#include "core/store/fts_candidates.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/unicode.h"
#include "core/store/fts_scores.h"

namespace vellumark {
namespace {

constexpr std::size_t kFtsLimit = 200;
// Ids are checked against a filter in batches: small first, larger as more are needed.
constexpr std::size_t kFirstBatch = 250;
constexpr std::size_t kLargestBatch = 4000;

constexpr std::string_view kScore = "-bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5)";

Result<std::vector<FtsScore>> read_scored(Statement& stmt) {
  std::vector<FtsScore> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    auto id = stmt.checked_int64(0);
    if (!id) return fail(id.error());
    rows.push_back({*id, stmt.real(1)});
  }
}

// The weights of bm25() for the full-text columns: title, url, file_name, app_name, text.
constexpr double kColumnWeights[] = {6.0, 2.0, 5.0, 1.0, 1.5};

// Every match of the expression inside the window, to be handed out best first.
Result<FtsRanking> fts_matches(Store& store, std::string_view expression,
                               std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  auto ranking = FtsRanking::of(store.conn(), expression, kColumnWeights, window);
  if (ranking) return ranking;
  // A connection without the scoring functions asks the index's own.
  std::string sql = "SELECT rowid, " + std::string(kScore) +
                    " AS score FROM events_fts WHERE events_fts MATCH ?1";
  if (window) sql += " AND rowid BETWEEN ?2 AND ?3";
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto bound = window ? stmt->bind_all(expression, window->first, window->second)
                      : stmt->bind(1, expression);
  if (!bound) return fail(bound.error());
  auto scored = read_scored(*stmt);
  if (!scored) return fail(scored.error());
  return FtsRanking::of_scores(std::move(*scored));
}

}  // namespace

Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 const EventFilter& filter) {
  FilterCheck check(store, filter);
  return fts_candidates(store, expression, check);
}

Result<std::vector<FtsCandidate>> fts_candidates(Store& store, std::string_view expression,
                                                 FilterCheck& check) {
  std::vector<FtsCandidate> out;
  if (trim(expression).empty()) return out;
  auto window = check.id_window();
  if (!window) return fail(window.error());
  if (*window && (*window)->first > (*window)->second) return out;  // no event in the range
  auto admitted = check.domain_ids();
  if (!admitted) return fail(admitted.error());
  std::optional<std::pair<std::int64_t, std::int64_t>> bounds = *window;
  if (*admitted) {
    if ((*admitted)->empty()) return out;                           // no event of those hosts
    bounds = std::pair{(*admitted)->front(), (*admitted)->back()};  // inside the window
  }

  // Every match is found in one pass (the index reads them all anyway to find the best), then
  // handed out best first only as far as needed: until 200 pass the filter. No row handed out
  // later can rank higher than one handed out before.
  auto ranking = fts_matches(store, expression, bounds);
  if (!ranking) return fail(ranking.error());
  if (*admitted) {
    // Matches of events that no domain admits would fail the filter: they are dropped before
    // any is handed out, which leaves the order of the rest as it was.
    const std::vector<std::int64_t>& ids = **admitted;
    ranking->keep_only(
        [&](std::int64_t id) { return std::binary_search(ids.begin(), ids.end(), id); });
  }
  std::size_t batch = kFirstBatch;
  std::vector<FtsScore> best;
  std::vector<std::int64_t> ids;
  while (out.size() < kFtsLimit && ranking->left() > 0) {
    best.clear();
    if (auto r = ranking->next(batch, best); !r) return fail(r.error());
    ids.clear();
    for (const FtsScore& s : best) ids.push_back(s.id);
    auto passed = check.passing(ids);
    if (!passed) return fail(passed.error());
    std::size_t p = 0;
    for (std::size_t i = 0; i < best.size() && out.size() < kFtsLimit; ++i) {
      if (p < passed->size() && (*passed)[p].id == best[i].id) {
        out.push_back({best[i].id, best[i].score, (*passed)[p].is_file});
        ++p;
      }
    }
    batch = std::min(batch * 2, kLargestBatch);
  }
  return out;
}

}  // namespace vellumark
