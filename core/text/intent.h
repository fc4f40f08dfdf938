#pragma once
// Small recognisers the search applies to a query besides its time phrases: where the query
// says something came from ("the pdf sent on whatsapp"), the time phrase as the user typed it,
// and which words only describe how something arrived.
//
// The patterns are compiled once, on first use, and then shared read-only by all threads.

#include <span>
#include <string_view>

#include "core/base/regex.h"

namespace vellumark {

// One app or service a query can name as a source, with the words that name it.
struct SourceAliases {
  std::string_view key;
  std::span<const std::string_view> aliases;
};

// The fifteen sources, in the order the mention pattern tries them.
std::span<const SourceAliases> source_aliases();

// "downloaded from my google drive", "via whatsapp", "on notion": an optional verb of
// arrival, a preposition, an optional "my", "the" or "a", then an alias (group 1, as
// written). At one position the alias listed first wins, so "google drive" is read whole.
const Regex& source_mention_pattern();

// The time phrase of a query as typed ("last 3 days", "march 2024"), in group 1 without a
// leading "in", "from", "on" or "during".
const Regex& time_phrase_pattern();

// False for the words that only say how something arrived ("someone", "sent", "me" ...),
// compared in lower case; true for every other word, the empty word included.
bool is_query_word(std::string_view word);

}  // namespace vellumark
