#pragma once
// The switches a caller can give a search.

#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark {

struct SearchOptions {
  std::optional<std::string> kind;         // one of the eight result-kind ids; others are ignored
  std::optional<std::int64_t> since_days;  // a window of the last days when the query has none
  bool newest_first = false;
  bool no_time = false;
  bool no_source = false;
  bool no_exact_first = false;
  bool legacy = false;
  bool quick = false;
  // With a kind: the facets count the hits of the same search without the kind (what the
  // kind chips show), found in the same call; everything else is as without it.
  bool facets_without_kind = false;
};

// Reads the JSON form (every member optional; null or missing gives the default).
Result<SearchOptions> search_options_from_json(const Json& json);
OrderedJson to_json(const SearchOptions& options);

}  // namespace vellumark
