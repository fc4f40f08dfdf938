#pragma once
// Query terms grouped with their synonyms, widened by near words from the index's own
// vocabulary, and the words the response highlights.
//
// People search with other words than the documents use: "bill" for an invoice, Hindi and
// Hinglish words ("raseed", "kiraya") for their English forms, or a word with one letter
// wrong. Each term (or a phrase of up to four terms found in the synonym table) becomes a
// TermGroup that the candidate search renders as one FTS5 sub-expression.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

struct TermGroup {
  std::string term;  // one word, or a phrase of 2 to 4 words joined by single spaces
  std::vector<std::string> alternatives;

  bool operator==(const TermGroup&) const = default;
};

// The first group of the synonym table holding an entry equal to `text`, byte for byte.
std::optional<std::span<const std::string_view>> synonym_group(std::string_view text);

// Phrases of 4, 3 and 2 terms are looked up before single terms. With `legacy` every term
// is its own group without alternatives.
std::vector<TermGroup> build_term_groups(const std::vector<std::string>& terms, bool legacy);

// Whether `t` is one edit (substitution, swap of neighbours, deletion, insertion) from `w`,
// comparing code points. Equal texts are not.
bool one_edit_apart(std::u32string_view w, std::u32string_view t);

// A query uses at most this many distinct words, and of a longer one (a pasted page) only
// the first kMaxLookedAtTerms are considered.
inline constexpr std::size_t kMaxQueryTerms = 32;
inline constexpr std::size_t kMaxLookedAtTerms = 128;

// The terms of a query with more than kMaxQueryTerms distinct words cut to the
// kMaxQueryTerms that the fewest events hold (counted up to a thousand; equal counts keep the
// earlier word), kept in query order. A word that no event holds counts as the rarest. Shorter
// queries come back unchanged. The rare words are what tells a pasted text apart; the common
// ones would make the any-word stage score most of the memory.
Result<std::vector<std::string>> keep_rarest_terms(Store& store, std::vector<std::string> terms);

// At most this many words of one query are widened: each widening reads a stretch of the
// index's vocabulary, and a pasted text holds many words no index knows.
inline constexpr std::size_t kMaxWidenedWords = 4;

// Adds up to three near words of the index vocabulary to each long word the index does not
// hold (probed as a prefix for the last group, the word being typed), for the first
// kMaxWidenedWords such words in query order. Fails only when a store query fails.
Result<void> expand_from_vocabulary(Store& store, std::vector<TermGroup>& groups);

// Every term and its stem, and every word of every alternative with its stem; sorted by
// byte order, without repeats.
std::vector<std::string> highlight_words(const std::vector<std::string>& terms,
                                         const std::vector<TermGroup>& groups);

}  // namespace vellumark
