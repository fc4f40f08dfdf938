#pragma once
// The search response: facets for the kind chips, the hits of the chosen kind up to the
// limit with snippets, threads and related events, the best file hits, the activity threads
// that fit the query, the filters read out of the query and the words to highlight.

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/search/candidates.h"
#include "core/search/options.h"
#include "core/search/query.h"
#include "core/search/ranking.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"

namespace vellumark {

struct Facet {
  std::string id;
  std::string label;
  std::size_t count = 0;
};

struct HitThread {
  std::int64_t id = 0;
  std::string title;
  DateTime start_time{};
  DateTime end_time{};
};

struct SearchHit {
  Event event;
  double score = 0;
  std::string matched_by;
  std::optional<HitThread> thread;
  std::vector<Event> related;  // at most 4
  std::optional<std::string> snippet;
};

struct ThreadHit {
  ActivityThread thread;
  double score = 0;
  std::vector<Event> preview;  // at most 6
};

struct SearchResponse {
  ParsedQuery parsed;
  std::vector<Facet> facets;
  std::size_t total = 0;
  std::vector<ThreadHit> threads;  // at most 3
  std::vector<SearchHit> results;  // at most the limit
  std::vector<AppliedFilter> applied;
  std::vector<SearchHit> top_files;  // at most 5
  std::size_t files_total = 0;
  std::vector<std::string> highlight;
  bool semantic_available = false;
};

OrderedJson to_json(const SearchResponse& response);
OrderedJson to_json(const SearchHit& hit);
// Appends the response as compact JSON text, byte for byte as to_json(response).dump()
// writes it, with its events written straight from them: building the value first copied
// every page text of the hits, their related memories and the threads' previews once more
// (hundreds of kilobytes for a common word) and freed it all again. False, with `out` as it
// was, when a text in it is not valid UTF-8 (the value's own writer then names the fault).
bool append_response_json(std::string& out, const SearchResponse& response);

struct AssemblyInput {
  RankedHits ranked;
  const CandidateSet* candidates = nullptr;
  std::vector<std::string> terms;
  std::vector<std::string> highlight;
  ParsedQuery parsed;
  std::vector<AppliedFilter> applied;
  std::optional<std::string> kind;
  std::size_t limit = 40;
  SearchOptions options;
  bool embedder_present = false;
  // The facets to answer instead of those of the hits (the counts of a search without the
  // kind); `files_total` still counts the hits.
  std::optional<std::vector<Facet>> facets;
};

// For each of the eight result kinds in order, how many of the hits are of that kind.
std::vector<Facet> count_facets(const std::vector<Hit>& hits);

Result<SearchResponse> assemble_response(Store& store, AssemblyInput input);

}  // namespace vellumark
