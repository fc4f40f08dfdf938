#pragma once
// Reading a search query the way a person writes it: "the invoice pdf someone sent me on
// whatsapp last week". The time phrase and kind words are already cut out by
// parse_time_range; this recognises a mention of an app or service, turns kinds, mention
// and options into an EventFilter, splits what is left into terms, and labels the filters
// the response reports. It also holds the vocabularies later stages consult.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/search/options.h"
#include "core/store/event.h"
#include "core/store/event_filter.h"
#include "core/text/doctype.h"
#include "core/text/timeparse.h"

namespace vellumark {

// How the query was read: the TimeQuery as query understanding leaves it.
using ParsedQuery = TimeQuery;
OrderedJson to_json(const ParsedQuery& parsed);
std::string_view query_kind_name(QueryKind kind);

// One app or service a query can name as where something came from.
struct SourceRow {
  std::string_view key;
  std::string_view label;
  std::span<const std::string_view> hosts;
};
std::span<const SourceRow> source_table();

// One of the eight kinds of result, in facet order.
struct ResultKind {
  std::string_view id;
  std::string_view label;
};
std::span<const ResultKind> result_kinds();

std::vector<SourceType> sources_for_kind(std::string_view kind_id);
// True for any id that is not a result kind.
bool event_matches_kind(const Event& event, std::string_view kind_id);
bool is_media_file(const Event& event);
bool is_media_word(std::string_view term);
bool is_media_query(const std::vector<std::string>& terms);
// The document kinds the terms ask for, in the order asked, each once.
std::vector<DocKind> doc_kinds_of(const std::vector<std::string>& terms);

// What a search reads of a query: its first kMaxQueryBytes, and of each word (a run without
// white space) its first kMaxWordBytes, each cut at a character boundary. A question, a
// path, a web address or a pasted page of 5,000 characters in any script is read whole; a
// pasted book is read as its beginning and a pasted run of characters without a space as
// its start, so no query costs much more than a page does (every phrase, kind and word is
// looked for in all of what is read, and each word is split, folded, stemmed and matched
// against the index's vocabulary). A query within the bounds is returned unchanged.
inline constexpr std::size_t kMaxQueryBytes = 32 * 1024;
inline constexpr std::size_t kMaxWordBytes = 4096;
std::string bounded_query(std::string_view query);

// The words of `text` split at white space that pass is_query_word, in order.
std::vector<std::string_view> query_words(std::string_view text);

// Looks for a source mention in parsed.text; when one names a row of the source table,
// cuts it (and the words around it that only say how something arrived) out of the text.
const SourceRow* read_source_mention(ParsedQuery& parsed);

struct QueryFilter {
  EventFilter filter;
  std::optional<std::string> kind;  // the kind restriction, a result-kind id
};
// Kinds, the source's hosts, the window, the kind option and since_days, in that order.
QueryFilter build_filter(const ParsedQuery& parsed, const SourceRow* source,
                         const SearchOptions& options, DateTime now);

// The words to search for, each once, in the order they first appear; "notes" is searched
// for even when the time reader cut it out as a document word. A long query keeps only some
// of them (keep_rarest_terms in synonyms.h, which asks the index).
std::vector<std::string> query_terms(const ParsedQuery& parsed, std::string_view typed,
                                     bool legacy);

struct AppliedFilter {
  std::string kind;  // "time" or "source"
  std::string label;
};
OrderedJson to_json(const AppliedFilter& applied);
std::vector<AppliedFilter> applied_filters(const ParsedQuery& parsed, std::string_view typed,
                                           const SourceRow* source);

}  // namespace vellumark
