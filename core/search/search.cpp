#include "core/search/search.h"

#include "core/search/candidates.h"
#include "core/search/query.h"
#include "core/search/ranking.h"
#include "core/search/synonyms.h"

namespace vellumark {
namespace {

// Embeds each text once for the whole call: the pass that counts the kinds asks for the
// same query vector as the pass that finds the results.
class EmbedOnce final : public Embedder {
 public:
  explicit EmbedOnce(Embedder* inner) : inner_(inner) {}
  int dim() const override { return inner_->dim(); }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    if (asked_ && texts == last_texts_) return last_;
    auto out = inner_->embed(texts);
    if (!out) return fail(out.error());
    asked_ = true;
    last_texts_ = texts;
    last_ = *out;
    return out;
  }

 private:
  Embedder* inner_;
  bool asked_ = false;
  std::vector<std::string> last_texts_;
  std::vector<std::vector<float>> last_;
};

// What the query says, read once for every pass over the memory.
struct ReadQuery {
  ParsedQuery parsed;
  const SourceRow* source = nullptr;
  std::vector<std::string> terms;
  std::vector<TermGroup> groups;
};

struct Found {
  RankedHits ranked;
  CandidateSet candidates;
  QueryFilter filter;
  const SourceRow* source = nullptr;  // null when the search looked everywhere after all
};

// Candidates under the options' filter, ranked.
Result<Found> find_and_rank(Store& store, Embedder* embedder, const ReadQuery& q,
                            const LocalNow& now, const SearchOptions& options) {
  Found out;
  out.source = q.source;
  out.filter = build_filter(q.parsed, q.source, options, now.utc);
  CandidateQuery cq{embedder, q.parsed.text, q.terms, q.groups, out.filter.filter, options.legacy};
  // Without words the hits are the newest events under the filter, and nothing reads the
  // candidates: the query is neither embedded nor looked up.
  auto candidates =
      q.terms.empty() ? Result<CandidateSet>(CandidateSet{}) : search_candidates(store, cq);
  if (!candidates) return fail(candidates.error());
  if (out.source != nullptr && candidates->scores.empty() && !q.terms.empty()) {
    // Nothing from that service holds these words: look everywhere, and say nothing of it.
    out.filter.filter.domains.clear();
    cq.filter = out.filter.filter;
    candidates = search_candidates(store, cq);
    if (!candidates) return fail(candidates.error());
    out.source = nullptr;
  }
  out.candidates = std::move(*candidates);
  auto ranked = rank_hits(store, out.candidates, q.terms, out.filter.filter, q.parsed.kinds,
                          now.utc, options);
  if (!ranked) return fail(ranked.error());
  out.ranked = std::move(*ranked);
  return out;
}

}  // namespace

Result<SearchResponse> search_memory(Store& store, Embedder* embedder, std::string_view query,
                                     const LocalNow& now, std::size_t limit,
                                     const SearchOptions& options) {
  const std::string bounded = bounded_query(query);
  query = bounded;
  ReadQuery q;
  q.parsed = parse_time_range(query, now);
  if (!options.no_source && !options.legacy) q.source = read_source_mention(q.parsed);
  if (options.no_time) q.parsed.range.reset();

  auto kept = keep_rarest_terms(store, query_terms(q.parsed, query, options.legacy));
  if (!kept) return fail(kept.error());
  q.terms = std::move(*kept);
  q.groups = build_term_groups(q.terms, options.legacy);
  if (!options.legacy) {
    if (auto r = expand_from_vocabulary(store, q.groups); !r) return fail(r.error());
  }
  std::vector<std::string> highlight = highlight_words(q.terms, q.groups);

  EmbedOnce once(embedder);
  Embedder* embed = embedder != nullptr ? &once : nullptr;
  auto found = find_and_rank(store, embed, q, now, options);
  if (!found) return fail(found.error());

  std::optional<std::vector<Facet>> facets;
  if (options.kind && options.facets_without_kind) {
    SearchOptions every_kind = options;
    every_kind.kind.reset();
    auto all = find_and_rank(store, embed, q, now, every_kind);
    if (!all) return fail(all.error());
    facets = count_facets(all->ranked.hits);
  }

  AssemblyInput input;
  input.applied = applied_filters(q.parsed, query, found->source);
  input.ranked = std::move(found->ranked);
  input.candidates = &found->candidates;
  input.terms = std::move(q.terms);
  input.highlight = std::move(highlight);
  input.parsed = std::move(q.parsed);
  input.kind = found->filter.kind;
  input.limit = limit;
  input.options = options;
  input.embedder_present = embedder != nullptr;
  input.facets = std::move(facets);
  return assemble_response(store, std::move(input));
}

}  // namespace vellumark
