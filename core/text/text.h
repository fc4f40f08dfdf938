#pragma once
// Small pure text functions shared by every reader of captured text: cleaning window
// titles, cutting text into search words, light suffix stripping, full-text terms, input
// for the embedding model, the project an editor window shows, the words of a web search
// and the label of coding activity.
//
// None of them touches storage and none fails: a function that cannot produce a value
// returns an empty optional. All may run on any thread at once; the fixed word tables are
// built on first use and then only read.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

struct Event;

// The title trimmed and without the application name that browsers and editors append
// after a separator (" — ", " - ", " – ", " | "; only the last occurrence of each).
std::string clean_title(std::string_view title);

// Lower-case words of at least 2 bytes in text order (duplicates kept), made of alphanumeric
// characters, without stop words; all-digit words only when `keep_digits` is set.
std::vector<std::string> tokenize(std::string_view text, bool keep_digits);

// Light English suffix stripping of a lower-case word ("companies" → "company",
// "meeting" → "meet"); at least four bytes always stay.
std::string stem(std::string_view word);

// The first character upper-cased (its full mapping), the rest unchanged.
std::string capitalize(std::string_view word);

// The word as a quoted FTS5 term, its own double quotes removed; an asterisk (prefix query)
// follows when `force_prefix` is set, or when `prefix_if_long` is set and the word has more
// than 2 characters.
std::string fts_term(std::string_view word, bool prefix_if_long, bool force_prefix);

// Whitespace runs collapsed to single spaces, ends trimmed, cut to 1000 characters.
std::string embed_input(std::string_view text);

// The project an editor window shows in its title: the first part for the IDE family
// whose keys name it first, otherwise the last part; none when the title has a single part
// or the candidate is a code file's name.
std::optional<std::string> project_from_title(std::string_view application_key,
                                              std::string_view title);

// The words of a web search (the "q" or "search_query" value) when the event's URL is a
// result page of a known search service.
std::optional<std::string> search_query(const Event& event);

// "<application name> (<project>)" for an event in a code editor whose title names a
// project; none otherwise.
std::optional<std::string> coding_label(const Event& event);

// A cursor over query words for `next_query_term`; it does not own the words.
struct QueryTermCursor {
  std::span<const std::string> words;
  std::size_t position = 0;
};

// The next word of at least 2 bytes, lower-cased; shorter words are skipped. None at the end.
std::optional<std::string> next_query_term(QueryTermCursor& cursor);

}  // namespace vellumark
