#pragma once
// Finding the events that may answer a search, with a first score for each.
//
// Two retrievals run side by side and are fused by reciprocal rank (k = 60): the keyword
// side asks the full-text index in up to four stages, from strict to loose, weighting what
// each later stage adds; the meaning side embeds the query, pre-selects stored vectors by
// the Hamming distance of their sign bits, checks the survivors against the filter and
// orders them by exact cosine similarity.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/embed/embedder.h"
#include "core/search/synonyms.h"
#include "core/store/event.h"
#include "core/store/event_filter.h"
#include "core/store/store.h"

namespace vellumark {

struct CandidateScore {
  double score = 0;  // the sum of the reciprocal-rank shares
  bool by_keyword = false;
  bool by_meaning = false;
};

struct CandidateSet {
  std::unordered_map<std::int64_t, CandidateScore> scores;
  // Events that matched an expression requiring every term (stages 1 and 2).
  std::unordered_set<std::int64_t> all_terms_ids;
};

// Each term as a full-text term, the last one a prefix when long enough, joined by " AND "
// when all are required, else " OR ".
std::string fts_terms_expression(const std::vector<std::string>& terms, bool all_required,
                                 bool prefix_all);
// Each group as its term or "(term OR alternative ...)", joined by `separator`.
std::string fts_groups_expression(const std::vector<TermGroup>& groups, std::string_view separator);

// The words tokenize finds (digit-only ones dropped) in the first 600 characters of an
// event's text: what near-duplicate results are compared by.
std::set<std::string> event_word_set(const Event& event);

struct CandidateQuery {
  Embedder* embedder = nullptr;  // none: keyword-only
  std::string meaning_text;
  std::vector<std::string> terms;
  std::vector<TermGroup> groups;
  EventFilter filter;
  bool legacy = false;
};

// The keyword stages and the meaning side, fused. Any failure of the store, the index, the
// vector tables or the embedder fails the whole call.
Result<CandidateSet> search_candidates(Store& store, const CandidateQuery& query);

}  // namespace vellumark
