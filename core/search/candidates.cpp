/*
 * Collects the events that match a search by words or by meaning and gives them one combined
 * score. Control enters at search_candidates, which shares one filter check between the keyword
 * side and then the meaning side. Each side sorts its own list and passes on only the position in
 * it, so keyword scores and cosines, which lie on different scales, are never added together. Both
 * write into the same score map, where an event found twice collects two shares. An error on
 * either side ends the call without a partial result.
 */
#include "core/search/candidates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/base/unicode.h"
#include "core/search/query.h"
#include "core/store/bit_index.h"
#include "core/store/event_vectors.h"
#include "core/store/fts_candidates.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

// Positions count from 0, so the first place earns 1/60 and the hundredth 1/159. An event in first
// place on both sides gets 2/60.
constexpr double kRrfK = 60;
constexpr size_t kPreselect = 600;
constexpr size_t kExactLooked = 100;
constexpr double kMinSimilarity = 0.25;

// A keyword hit with its stage factor already applied. is_file is kept so that the lift for files
// can wait until the stages are done.
struct KeywordEntry {
  std::int64_t id;
  double score;
  bool is_file;
};

// Quotes inside the term are dropped, since one of them would end the quoted phrase early.
std::string phrase_form(std::string_view term) {
  std::string out = "\"";
  for (char c : term)
    if (c != '"') out += c;
  out += '"';
  return out;
}

// Only the main term of the last group may become a prefix; alternatives never do. The parentheses
// hold the OR list together when groups are joined by AND.
std::string group_form(const TermGroup& g, bool last) {
  auto form = [](const std::string& t, bool prefix_if_long) {
    if (t.find(' ') != std::string::npos) return phrase_form(t);
    return fts_term(t, prefix_if_long, false);
  };
  std::string main = form(g.term, last);
  if (g.alternatives.empty()) return main;
  std::string out = "(" + main;
  for (const std::string& alt : g.alternatives) out += " OR " + form(alt, false);
  out += ")";
  return out;
}

// Appends the rows of one keyword stage: new ids only, their score scaled by `factor`.
Result<void> add_stage(Store& store, const std::string& expression, FilterCheck& filter,
                       double factor, std::vector<KeywordEntry>& list,
                       std::unordered_set<std::int64_t>* all_terms) {
  auto rows = fts_candidates(store, expression, filter);
  if (!rows) return fail(rows.error());
  for (const FtsCandidate& row : *rows) {
    // Recorded before the duplicate test, so an id that an earlier stage already listed still
    // counts as matching all terms. In the list itself the first stage to find an id fixes its
    // score.
    if (all_terms != nullptr) all_terms->insert(row.id);
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const KeywordEntry& e) { return e.id == row.id; });
    if (!known) list.push_back({row.id, row.score * factor, row.is_file});
  }
  return {};
}

Result<void> keyword_side(Store& store, const CandidateQuery& q, FilterCheck& filter,
                          CandidateSet& out) {
  if (q.terms.empty()) return {};
  const size_t groups = q.groups.size();
  std::vector<KeywordEntry> list;
  if (auto r = add_stage(store, fts_terms_expression(q.terms, true, q.legacy), filter, 1.0, list,
                         &out.all_terms_ids);
      !r)
    return r;
  if (!q.legacy) {
    bool any_alternatives = std::any_of(q.groups.begin(), q.groups.end(),
                                        [](const TermGroup& g) { return !g.alternatives.empty(); });
    if (any_alternatives) {
      if (auto r = add_stage(store, fts_groups_expression(q.groups, " AND "), filter, 0.95, list,
                             &out.all_terms_ids);
          !r)
        return r;
    }
    // Repeats the search without the media words, so "passport photo" can also find an event that
    // says only "passport". These hits do not hold every term, hence the nullptr. The size test
    // skips the stage when no group was dropped, as it would repeat an earlier expression.
    if (groups >= 2 && is_media_query(q.terms)) {
      std::vector<TermGroup> kept;
      for (const TermGroup& g : q.groups)
        if (!is_media_word(g.term)) kept.push_back(g);
      if (!kept.empty() && kept.size() < groups) {
        if (auto r =
                add_stage(store, fts_groups_expression(kept, " AND "), filter, 0.9, list, nullptr);
            !r)
          return r;
      }
    }
  }
  // With a single group there is nothing to loosen, because AND and OR would give the same
  // expression.
  if (groups >= 2 && list.size() < 10) {
    std::string any = q.legacy ? fts_terms_expression(q.terms, false, true)
                               : fts_groups_expression(q.groups, " OR ");
    if (auto r = add_stage(store, any, filter, 0.5, list, nullptr); !r) return r;
  }
  // Applied after the last stage and before the sort, so it can change the order: a file with a
  // raw score of 2.0 from the widest stage ends at 2.0 * 0.5 * 1.3 = 1.3.
  if (!q.legacy)
    for (KeywordEntry& e : list)
      if (e.is_file) e.score *= 1.3;
  std::stable_sort(list.begin(), list.end(),
                   [](const KeywordEntry& a, const KeywordEntry& b) { return a.score > b.score; });
  // From here only the position counts; the keyword score itself is not passed on. Equal scores
  // keep stage order, as the sort is stable.
  for (size_t i = 0; i < list.size(); ++i) {
    CandidateScore& c = out.scores[list[i].id];
    c.score += 1.0 / (kRrfK + static_cast<double>(i));
    c.by_keyword = true;
  }
  return {};
}

// Whether the filter holds a condition that many events fail, beyond what every search
// leaves out (system rows, and notes when they are hidden).
bool narrows(const EventFilter& f) {
  return f.time_range || !f.sources.empty() || !f.file_exts.empty() || !f.app_keys.empty() ||
         !f.domains.empty();
}

// The ids of the stored vectors nearest to the query by Hamming distance of the sign bits.
Result<std::vector<std::int64_t>> preselect(Store& store, const SignBits& query) {
  // One lock covers both loading and lookup. The index can be reset under this mutex, so letting
  // go in between could leave nothing to search.
  std::lock_guard lock(store.bit_index_mutex());
  if (auto r = ensure_bit_index_locked(store); !r) return fail(r.error());
  return store.bit_index()->nearest(query, kPreselect);
}

// Without an embedder, or with blank text, this side adds nothing and still succeeds, which leaves
// a keyword-only search.
Result<void> meaning_side(Store& store, const CandidateQuery& q, FilterCheck& filter,
                          CandidateSet& out) {
  if (q.embedder == nullptr || trim(q.meaning_text).empty()) return {};
  auto vectors = q.embedder->embed({embed_input(q.meaning_text)});
  if (!vectors) return fail(vectors.error());
  if (vectors->empty()) return {};
  const std::vector<float>& query = vectors->front();

  auto near = preselect(store, sign_bits(query));
  if (!near) return fail(near.error());
  if (near->empty()) return {};
  // Ascending ids read the filter's index and the vectors in storage order.
  std::sort(near->begin(), near->end());

  double qnorm_sq = 0;
  for (float v : query) qnorm_sq += static_cast<double>(v) * v;
  // The floor keeps the division below defined for an all-zero query vector, whose similarity then
  // comes out as 0.
  float qnorm = std::max(static_cast<float>(std::sqrt(qnorm_sq)), 1e-9f);

  struct Similar {
    std::int64_t id;
    double similarity;
  };
  std::vector<Similar> found;
  found.reserve(near->size());
  auto cosine = [&](std::int64_t id, std::span<const float> e) {
    const size_t n = std::min(query.size(), e.size());
    float dot = 0, enorm_sq = 0;
    for (size_t i = 0; i < n; ++i) {
      dot += query[i] * e[i];
      enorm_sq += e[i] * e[i];
    }
    float enorm = std::max(std::sqrt(enorm_sq), 1e-9f);
    float similarity = dot / (enorm * qnorm);
    // A NaN would break the ordering the sort relies on, so a value that is not finite counts as
    // 0, which is below the threshold.
    found.push_back({id, std::isfinite(similarity) ? static_cast<double>(similarity) : 0.0});
  };

  if (narrows(q.filter)) {
    // Few pass a narrowing filter: only their vectors are read.
    auto passed = filter.passing(*near);
    if (!passed) return fail(passed.error());
    std::vector<std::int64_t> ids;
    ids.reserve(passed->size());
    for (const FilterCheck::Passed& p : *passed) ids.push_back(p.id);
    if (auto r = read_event_vectors(store, ids, cosine); !r) return fail(r.error());
  } else {
    // Nearly all pass: the filter is checked while the vectors are read, and the few that
    // fail it (rows no longer there, system rows) are dropped after, keeping the order.
    std::unordered_set<std::int64_t> kept;
    // Fills `kept` while the vectors are being read, so `found` can be pruned only once
    // read_event_vectors has returned.
    auto check = [&]() -> Result<void> {
      auto passed = filter.passing(*near);
      if (!passed) return fail(passed.error());
      for (const FilterCheck::Passed& p : *passed) kept.insert(p.id);
      return {};
    };
    if (auto r = read_event_vectors(store, *near, cosine, check); !r) return fail(r.error());
    std::erase_if(found, [&](const Similar& s) { return !kept.contains(s.id); });
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Similar& a, const Similar& b) { return a.similarity > b.similarity; });
  // Similarities of 0.8, 0.6, 0.3 and 0.24 give 1/60, 1/61, 1/62 and no entry at all. The list is
  // sorted, so nothing after the first value below the threshold can pass either.
  for (size_t n = 0; n < found.size() && n < kExactLooked; ++n) {
    if (found[n].similarity < kMinSimilarity) continue;
    CandidateScore& c = out.scores[found[n].id];
    c.score += 1.0 / (kRrfK + static_cast<double>(n));
    c.by_meaning = true;
  }
  return {};
}

}  // namespace

std::string fts_terms_expression(const std::vector<std::string>& terms, bool all_required,
                                 bool prefix_all) {
  std::string out;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) out += all_required ? " AND " : " OR ";
    out += fts_term(terms[i], i + 1 == terms.size(), prefix_all);
  }
  return out;
}

std::string fts_groups_expression(const std::vector<TermGroup>& groups,
                                  std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i) out.append(separator);
    out += group_form(groups[i], i + 1 == groups.size());
  }
  return out;
}

// An event without text gives an empty set. Repeated words collapse into one, and their order is
// lost.
std::set<std::string> event_word_set(const Event& event) {
  if (!event.extracted_text) return {};
  std::vector<std::string> words = tokenize(take_chars(*event.extracted_text, 600), false);
  return std::set<std::string>(words.begin(), words.end());
}

Result<CandidateSet> search_candidates(Store& store, const CandidateQuery& query) {
  CandidateSet out;
  FilterCheck filter(store, query.filter);
  if (auto r = keyword_side(store, query, filter, out); !r) return fail(r.error());
  if (auto r = meaning_side(store, query, filter, out); !r) return fail(r.error());
  return out;
}

}  // namespace vellumark
