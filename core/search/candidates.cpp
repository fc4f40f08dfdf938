#include "core/search/candidates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/base/unicode.h"
#include "core/search/query.h"
#include "core/store/bit_index.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

constexpr double kRrfK = 60;
constexpr size_t kPreselect = 600;
constexpr size_t kExactLooked = 100;
constexpr double kMinSimilarity = 0.25;

struct KeywordEntry {
  std::int64_t id;
  double score;
  bool is_file;
};

std::string phrase_form(std::string_view term) {
  std::string out = "\"";
  for (char c : term)
    if (c != '"') out += c;
  out += '"';
  return out;
}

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
Result<void> add_stage(Store& store, const std::string& expression, const EventFilter& filter,
                       double factor, std::vector<KeywordEntry>& list,
                       std::unordered_set<std::int64_t>* all_terms) {
  auto rows = fts_candidates(store, expression, filter);
  if (!rows) return fail(rows.error());
  for (const FtsCandidate& row : *rows) {
    if (all_terms != nullptr) all_terms->insert(row.id);
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const KeywordEntry& e) { return e.id == row.id; });
    if (!known) list.push_back({row.id, row.score * factor, row.is_file});
  }
  return {};
}

Result<void> keyword_side(Store& store, const CandidateQuery& q, CandidateSet& out) {
  if (q.terms.empty()) return {};
  const size_t groups = q.groups.size();
  std::vector<KeywordEntry> list;
  if (auto r = add_stage(store, fts_terms_expression(q.terms, true, q.legacy), q.filter, 1.0, list,
                         &out.all_terms_ids);
      !r)
    return r;
  if (!q.legacy) {
    bool any_alternatives = std::any_of(q.groups.begin(), q.groups.end(),
                                        [](const TermGroup& g) { return !g.alternatives.empty(); });
    if (any_alternatives) {
      if (auto r = add_stage(store, fts_groups_expression(q.groups, " AND "), q.filter, 0.95, list,
                             &out.all_terms_ids);
          !r)
        return r;
    }
    if (groups >= 2 && is_media_query(q.terms)) {
      std::vector<TermGroup> kept;
      for (const TermGroup& g : q.groups)
        if (!is_media_word(g.term)) kept.push_back(g);
      if (!kept.empty() && kept.size() < groups) {
        if (auto r = add_stage(store, fts_groups_expression(kept, " AND "), q.filter, 0.9, list,
                               nullptr);
            !r)
          return r;
      }
    }
  }
  if (groups >= 2 && list.size() < 10) {
    std::string any = q.legacy ? fts_terms_expression(q.terms, false, true)
                               : fts_groups_expression(q.groups, " OR ");
    if (auto r = add_stage(store, any, q.filter, 0.5, list, nullptr); !r) return r;
  }
  if (!q.legacy)
    for (KeywordEntry& e : list)
      if (e.is_file) e.score *= 1.3;
  std::stable_sort(list.begin(), list.end(),
                   [](const KeywordEntry& a, const KeywordEntry& b) { return a.score > b.score; });
  for (size_t i = 0; i < list.size(); ++i) {
    CandidateScore& c = out.scores[list[i].id];
    c.score += 1.0 / (kRrfK + static_cast<double>(i));
    c.by_keyword = true;
  }
  return {};
}

// The ids of the stored vectors nearest to the query by Hamming distance of the sign bits.
Result<std::vector<std::int64_t>> preselect(Store& store, const SignBits& query) {
  std::lock_guard lock(store.bit_index_mutex());
  std::shared_ptr<BitIndex>& slot = store.bit_index();
  if (!slot) {
    auto loaded = load_bit_index(store);
    if (!loaded) return fail(loaded.error());
    slot = std::make_shared<BitIndex>(std::move(*loaded));
  }
  const std::vector<BitIndex::Entry>& entries = slot->entries;
  std::vector<std::pair<int, std::int64_t>> distances;
  distances.reserve(entries.size());
  for (const BitIndex::Entry& e : entries) {
    int d = 0;
    for (size_t w = 0; w < 6; ++w) d += std::popcount(e.bits[w] ^ query[w]);
    distances.emplace_back(d, e.id);
  }
  if (distances.size() > kPreselect) {
    std::nth_element(distances.begin(), distances.begin() + kPreselect, distances.end());
    distances.resize(kPreselect);
  }
  std::vector<std::int64_t> ids;
  ids.reserve(distances.size());
  for (const auto& [d, id] : distances) ids.push_back(id);
  return ids;
}

Result<std::vector<std::int64_t>> filter_ids(Store& store, const std::vector<std::int64_t>& ids,
                                             const EventFilter& filter) {
  std::vector<SqlValue> params;
  for (std::int64_t id : ids) params.emplace_back(id);
  std::string sql = "SELECT e.id FROM events e WHERE e.id IN (" + placeholders(ids.size()) +
                    ") AND " + filter.to_sql(params);
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params, 1); !b) return fail(b.error());
  std::vector<std::int64_t> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.push_back(stmt->int64(0));
  }
  return out;
}

Result<void> meaning_side(Store& store, const CandidateQuery& q, CandidateSet& out) {
  if (q.embedder == nullptr || trim(q.meaning_text).empty()) return {};
  auto vectors = q.embedder->embed({embed_input(q.meaning_text)});
  if (!vectors) return fail(vectors.error());
  if (vectors->empty()) return {};
  const std::vector<float>& query = vectors->front();

  auto near = preselect(store, sign_bits(query));
  if (!near) return fail(near.error());
  if (near->empty()) return {};
  auto ids = filter_ids(store, *near, q.filter);
  if (!ids) return fail(ids.error());

  double qnorm_sq = 0;
  for (float v : query) qnorm_sq += static_cast<double>(v) * v;
  float qnorm = std::max(static_cast<float>(std::sqrt(qnorm_sq)), 1e-9f);

  struct Similar {
    std::int64_t id;
    double similarity;
  };
  std::vector<Similar> found;
  for (std::int64_t id : *ids) {
    auto stmt = store.conn().prepare_cached("SELECT embedding FROM vec_events WHERE rowid = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto b = (*stmt)->bind(1, id); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    if (!*row) continue;
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob((*stmt)->handle(), 0));
    size_t floats = static_cast<size_t>(sqlite3_column_bytes((*stmt)->handle(), 0)) / 4;
    size_t n = std::min(query.size(), floats);
    float dot = 0, enorm_sq = 0;
    for (size_t i = 0; i < n; ++i) {
      float e;
      std::memcpy(&e, blob + 4 * i, 4);
      dot += query[i] * e;
      enorm_sq += e * e;
    }
    float enorm = std::max(std::sqrt(enorm_sq), 1e-9f);
    float similarity = dot / (enorm * qnorm);
    found.push_back({id, std::isfinite(similarity) ? static_cast<double>(similarity) : 0.0});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Similar& a, const Similar& b) { return a.similarity > b.similarity; });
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

std::set<std::string> event_word_set(const Event& event) {
  if (!event.extracted_text) return {};
  std::vector<std::string> words = tokenize(take_chars(*event.extracted_text, 600), false);
  return std::set<std::string>(words.begin(), words.end());
}

Result<CandidateSet> search_candidates(Store& store, const CandidateQuery& query) {
  CandidateSet out;
  if (auto r = keyword_side(store, query, out); !r) return fail(r.error());
  if (auto r = meaning_side(store, query, out); !r) return fail(r.error());
  return out;
}

}  // namespace vellumark
