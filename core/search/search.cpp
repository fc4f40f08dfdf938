#include "core/search/search.h"

#include "core/search/candidates.h"
#include "core/search/query.h"
#include "core/search/ranking.h"
#include "core/search/synonyms.h"

namespace vellumark {

Result<SearchResponse> search_memory(Store& store, Embedder* embedder, std::string_view query,
                                     const LocalNow& now, std::size_t limit,
                                     const SearchOptions& options) {
  const std::string bounded = bounded_query(query);
  query = bounded;
  ParsedQuery parsed = parse_time_range(query, now);
  const SourceRow* source = nullptr;
  if (!options.no_source && !options.legacy) source = read_source_mention(parsed);
  if (options.no_time) parsed.range.reset();

  QueryFilter filter = build_filter(parsed, source, options, now.utc);
  auto kept = keep_rarest_terms(store, query_terms(parsed, query, options.legacy));
  if (!kept) return fail(kept.error());
  std::vector<std::string> terms = std::move(*kept);
  std::vector<TermGroup> groups = build_term_groups(terms, options.legacy);
  if (!options.legacy) {
    if (auto r = expand_from_vocabulary(store, groups); !r) return fail(r.error());
  }
  std::vector<std::string> highlight = highlight_words(terms, groups);

  CandidateQuery cq{embedder, parsed.text, terms, groups, filter.filter, options.legacy};
  // Without words the hits are the newest events under the filter, and nothing reads the
  // candidates: the query is neither embedded nor looked up.
  auto candidates =
      terms.empty() ? Result<CandidateSet>(CandidateSet{}) : search_candidates(store, cq);
  if (!candidates) return fail(candidates.error());
  if (source != nullptr && candidates->scores.empty() && !terms.empty()) {
    // Nothing from that service holds these words: look everywhere, and say nothing of it.
    filter.filter.domains.clear();
    cq.filter = filter.filter;
    candidates = search_candidates(store, cq);
    if (!candidates) return fail(candidates.error());
    source = nullptr;
  }
  std::vector<AppliedFilter> applied = applied_filters(parsed, query, source);

  auto ranked = rank_hits(store, *candidates, terms, filter.filter, parsed.kinds, now.utc, options);
  if (!ranked) return fail(ranked.error());

  AssemblyInput input;
  input.ranked = std::move(*ranked);
  input.candidates = &*candidates;
  input.terms = std::move(terms);
  input.highlight = std::move(highlight);
  input.parsed = std::move(parsed);
  input.applied = std::move(applied);
  input.kind = filter.kind;
  input.limit = limit;
  input.options = options;
  input.embedder_present = embedder != nullptr;
  return assemble_response(store, std::move(input));
}

}  // namespace vellumark
