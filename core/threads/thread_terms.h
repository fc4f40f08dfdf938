#pragma once
// The subjects of a window's events as numbers, for the grouping (threads.h) and the threads
// built from it (thread_titles.h): each feature and title word is given a number once, and
// the grouping compares, counts and orders numbers, reading a term's text only to break a tie
// or to show it.
//
// A day of 40,000 unrelated pages holds some 160,000 distinct terms. Kept as texts, each
// was copied into a hash node per event, per cluster and again for the merge: over 70 MB of
// memory first touched by the grouping (18,000 pages, where a page fault on a virtual machine
// costs about 25 µs). As numbers they take a few bytes each.
//
// Plain values; nothing here is shared between threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumark {

using TermId = std::uint32_t;

// Texts and their numbers, given in the order first seen.
class TermTable {
 public:
  // Room for about `terms` texts of `chars` bytes in all, taken at once: grown step by step,
  // each larger copy is memory touched anew, while room never written costs nothing.
  void reserve(std::size_t terms, std::size_t chars);
  // The number of `term`; a new one on first sight.
  TermId id(std::string_view term);
  // The text of a number; valid until the next call of id().
  std::string_view name(TermId id) const {
    return {chars_.data() + starts_[id], starts_[id + 1] - starts_[id]};
  }
  bool is_project(TermId id) const { return kinds_[id] == Kind::project; }
  bool is_folder(TermId id) const { return kinds_[id] == Kind::folder; }
  bool is_domain(TermId id) const { return kinds_[id] == Kind::domain; }
  std::size_t size() const { return kinds_.size(); }

 private:
  enum class Kind : std::uint8_t { word, project, folder, domain };
  static constexpr TermId kEmpty = 0xFFFF'FFFF;
  void grow();

  std::vector<char> chars_;               // every text, one after another
  std::vector<std::uint32_t> starts_{0};  // by number: where its text starts; then the end
  std::vector<std::uint32_t> hashes_;     // by number
  std::vector<Kind> kinds_;               // by number
  std::vector<TermId> slots_;             // open addressing, a power of two in size
};

// One word of a title and its stem (TitleWord), as numbers.
struct WordIds {
  TermId word = 0;
  TermId stem = 0;
};

// The feature set (ascending, each once) and the title words (in order) of each event of a
// window, by position, with the table of their numbers.
class WindowTerms {
 public:
  TermTable terms;

  // Room for `events` positions with about `features` features and `words` words in all.
  void reserve(std::size_t events, std::size_t features, std::size_t words);
  // The next position: its features in any order, repeats allowed (sorted and made unique
  // here), and its words.
  void append(std::vector<TermId>& features, std::span<const WordIds> words);
  std::size_t size() const { return feature_ends_.size() - 1; }
  std::span<const TermId> features(std::size_t position) const {
    return std::span(features_).subspan(feature_ends_[position],
                                        feature_ends_[position + 1] - feature_ends_[position]);
  }
  std::span<const WordIds> words(std::size_t position) const {
    return std::span(words_).subspan(word_ends_[position],
                                     word_ends_[position + 1] - word_ends_[position]);
  }

 private:
  std::vector<TermId> features_;
  std::vector<std::uint32_t> feature_ends_{0};
  std::vector<WordIds> words_;
  std::vector<std::uint32_t> word_ends_{0};
};

// A cluster of the grouping (ThreadCluster) with numbers: the positions of its events in the
// order they were added, and how many of them hold each feature, ascending by feature.
struct TermCluster {
  std::vector<std::size_t> indices;
  std::vector<std::pair<TermId, std::uint32_t>> counts;

  // How many of its events hold `term`.
  std::uint32_t count(TermId term) const;
  void absorb(const TermCluster& other);
};

// Keeps the `n` best of `terms` (each with its count) at their front, most frequent first,
// ties by text (`name` of a term); returns how many were kept.
template <typename Term, typename Name>
std::size_t keep_top_terms(std::vector<std::pair<Term, std::uint32_t>>& terms, std::size_t n,
                           Name name) {
  auto better = [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return name(a.first) < name(b.first);
  };
  const std::size_t keep = std::min(n, terms.size());
  // Terms differ, so the order is total and either sort gives the same; a cluster's few terms
  // sort faster whole than through a heap.
  if (keep == terms.size())
    std::sort(terms.begin(), terms.end(), better);
  else
    std::partial_sort(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(keep), terms.end(),
                      better);
  return keep;
}

// The `n` most frequent features of a cluster other than "domain:" keys (ties by text),
// ascending by number.
std::vector<TermId> top_term_ids(const TermCluster& cluster, std::size_t n, const TermTable& terms);

}  // namespace vellumark
