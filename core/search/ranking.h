#pragma once
// Turning the fused candidates into the ordered hit list the response is built from: load
// the events, add a small bonus for recent ones, boost the kind of document or the pictures
// the query asks for, lift the newest version of a document that exists in several, put
// hits that matched every word first, and remove duplicates. A query without words lists
// the newest events that pass the filter instead.

#include <string>
#include <vector>

#include "core/search/candidates.h"
#include "core/search/options.h"
#include "core/store/event.h"
#include "core/store/event_filter.h"
#include "core/text/timeparse.h"

namespace vellumark {

struct Hit {
  Event event;
  double score = 0;
  std::string matched_by;  // "both", "exact", "semantic" or "time"
};

struct RankedHits {
  std::vector<Hit> hits;
  bool exact = false;  // at least one hit matched every query word
};

// The url, else the file path, else the screenshot path, else "app key|window title".
std::string event_dedup_key(const Event& event);

// The recency bonus for an event of age `age` (future events count as age 0).
double recency_bonus(std::chrono::milliseconds age, SourceType source, bool legacy);

Result<RankedHits> rank_hits(Store& store, const CandidateSet& candidates,
                             const std::vector<std::string>& terms, const EventFilter& filter,
                             const std::vector<QueryKind>& kinds, DateTime now,
                             const SearchOptions& options);

}  // namespace vellumark
