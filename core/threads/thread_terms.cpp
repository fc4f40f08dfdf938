/*
 * Gives each distinct text a number and keeps the features and words of a window's events as flat
 * arrays of those numbers. The table must number a term before WindowTerms::append or a cluster
 * can refer to it, and numbers have meaning only with the table that gave them. Clusters keep
 * their counts ascending by number, which lets count search and absorb merge without hashing.
 * Texts are read again only where top_term_ids breaks ties.
 */
#include "core/threads/thread_terms.h"

#include <functional>

namespace vellumark {

// One start more than there are terms, for the closing end. The slots are not reserved here; they
// grow in id().
void TermTable::reserve(std::size_t terms, std::size_t chars) {
  chars_.reserve(chars);
  starts_.reserve(terms + 1);
  hashes_.reserve(terms);
  kinds_.reserve(terms);
}

// Growing before the probe ensures an empty slot, without which the search for a new term would
// not end. An empty table grows to 1024 slots at once, and again when it holds 768 terms and id()
// is called.
TermId TermTable::id(std::string_view term) {
  // Up to three slots in four taken: with the hashes kept, a probe past another text costs
  // one comparison of numbers, and the table stays half as large as at one in two.
  if (4 * (size() + 1) > 3 * slots_.size()) grow();
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(term));
  // The slot count is a power of two, so the mask does the work of a modulo and wraps the probe at
  // the end.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const TermId found = slots_[at];
    if (found == kEmpty) {
      const auto added = static_cast<TermId>(size());
      slots_[at] = added;
      chars_.insert(chars_.end(), term.begin(), term.end());
      starts_.push_back(static_cast<std::uint32_t>(chars_.size()));
      hashes_.push_back(hash);
      // The colon is part of the test: "projects" is a plain word, "project:billing" a project.
      kinds_.push_back(term.starts_with("project:")  ? Kind::project
                       : term.starts_with("folder:") ? Kind::folder
                       : term.starts_with("domain:") ? Kind::domain
                                                     : Kind::word);
      return added;
    }
    if (hashes_[found] == hash && name(found) == term) return found;
  }
}

void TermTable::grow() {
  slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), kEmpty);
  const std::size_t mask = slots_.size() - 1;
  // The numbers already differ in text, so each needs only the next free slot, placed by its kept
  // hash; no text is read.
  for (TermId id = 0; id < size(); ++id) {
    std::size_t at = hashes_[id] & mask;
    while (slots_[at] != kEmpty) at = (at + 1) & mask;
    slots_[at] = id;
  }
}

void WindowTerms::reserve(std::size_t events, std::size_t features, std::size_t words) {
  features_.reserve(features);
  feature_ends_.reserve(events + 1);
  words_.reserve(words);
  word_ends_.reserve(events + 1);
}

void WindowTerms::append(std::vector<TermId>& features, std::span<const WordIds> words) {
  // Sorts the caller's vector in place, so its order and repeats are gone afterwards.
  std::sort(features.begin(), features.end());
  features.erase(std::unique(features.begin(), features.end()), features.end());
  features_.insert(features_.end(), features.begin(), features.end());
  // Recorded for an event without features too: sizes 3 and 0 give ends 0, 3, 3, and the second
  // range is empty.
  feature_ends_.push_back(static_cast<std::uint32_t>(features_.size()));
  words_.insert(words_.end(), words.begin(), words.end());
  word_ends_.push_back(static_cast<std::uint32_t>(words_.size()));
}

std::uint32_t TermCluster::count(TermId term) const {
  auto it = std::lower_bound(counts.begin(), counts.end(), term,
                             [](const auto& entry, TermId t) { return entry.first < t; });
  return it != counts.end() && it->first == term ? it->second : 0;
}

// Merges two ascending lists in one pass; the result is ascending again, as the next count or
// absorb needs.
void TermCluster::absorb(const TermCluster& other) {
  indices.insert(indices.end(), other.indices.begin(), other.indices.end());
  std::vector<std::pair<TermId, std::uint32_t>> merged;
  merged.reserve(counts.size() + other.counts.size());
  auto mine = counts.cbegin();
  auto theirs = other.counts.cbegin();
  while (mine != counts.cend() && theirs != other.counts.cend()) {
    if (mine->first < theirs->first) {
      merged.push_back(*mine++);
    } else if (theirs->first < mine->first) {
      merged.push_back(*theirs++);
    } else {
      merged.emplace_back(mine->first, mine->second + theirs->second);
      ++mine, ++theirs;
    }
  }
  merged.insert(merged.end(), mine, counts.cend());
  merged.insert(merged.end(), theirs, other.counts.cend());
  counts = std::move(merged);
}

std::vector<TermId> top_term_ids(const TermCluster& cluster, std::size_t n,
                                 const TermTable& terms) {
  std::vector<std::pair<TermId, std::uint32_t>> candidates;
  candidates.reserve(cluster.counts.size());
  // Domains are left out before the ranking, so they take none of the `n` places.
  for (const auto& entry : cluster.counts)
    if (!terms.is_domain(entry.first)) candidates.push_back(entry);
  const std::size_t keep = keep_top_terms(candidates, n, [&](TermId id) { return terms.name(id); });
  std::vector<TermId> top(keep);
  for (std::size_t i = 0; i < keep; ++i) top[i] = candidates[i].first;
  // The ranking by frequency is given up here for order by number.
  std::sort(top.begin(), top.end());
  return top;
}

}  // namespace vellumark
