#pragma once
// The quick-search window's answer to one typed line: an instant answer (a calculation or a
// unit conversion), the latest items of a kind ("latest screenshot", "last pdf from the
// bank"), copied text ("clip invoice"), or the applications and settings panes that match,
// a date or amount read from a document ("when is the rent due"), and short lists of files,
// pictures and pages, folders and copied text.
//
// quick_answer only reads: the store (events, the file records) and the search pipeline,
// on the caller's thread while the caller holds the engine's mutex. A failure of the store
// or of a search is the failure of the whole call; no partial reply is returned. The
// learned picks are read, never changed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/embed/embedder.h"
#include "core/quick/learned.h"
#include "core/search/response.h"
#include "core/store/event.h"
#include "core/store/store.h"

namespace vellumark {

// A calculation ("calc") or a unit conversion ("convert"), in the calculator's texts.
struct QuickInstant {
  std::string kind;
  std::string value;
  std::string expression;
  std::string copy;
};

// A date ("date") or an amount ("amount") found in the text of a document.
struct QuickAnswer {
  std::string kind;
  std::string value;                // "5 Mar 2026", or the amount as written with its sign
  std::string detail;               // the date's label, or "Amount"
  std::optional<std::string> date;  // "%Y-%m-%d" for a date
  std::string snippet;
  Event event;  // the document the answer was read from
};

// A folder whose name matches the query; `files` counts the recorded paths under it that
// matched.
struct FolderHit {
  std::string name;  // the folder's own name, spelled as in the path
  std::string path;
  std::size_t files = 0;
};

struct QuickReply {
  std::string query;  // as received, trimmed
  bool clip_mode = false;
  std::optional<QuickInstant> instant;
  std::optional<QuickAnswer> answer;
  std::vector<TopHit> top_hits;           // at most 4
  std::vector<SearchHit> files;           // at most 5
  std::vector<SearchHit> pictures_pages;  // at most 4
  std::vector<FolderHit> folders;         // at most 3
  std::vector<SearchHit> copied;
  std::size_t total = 0;
  std::vector<AppliedFilter> applied;
  std::vector<std::string> highlight;
};

// The JSON sent to the quick page, keys in declaration order; absent values as null.
OrderedJson to_json(const QuickInstant& instant);
OrderedJson to_json(const QuickAnswer& answer);
OrderedJson to_json(const FolderHit& folder);
OrderedJson to_json(const QuickReply& reply);

// The switches of the quick page: `no_time` keeps time phrases from narrowing the searches
// and turns off the latest-items answers; `no_source` keeps "from <service>" in the text.
struct QuickSwitches {
  bool no_time = false;
  bool no_source = false;
};

// The reply to `query` typed at `now`. `embedder` may be null (keyword search only);
// `items` are the applications and settings panes that may be offered.
Result<QuickReply> quick_answer(Store& store, Embedder* embedder, std::string_view query,
                                const LocalNow& now, std::span<const QuickItem> items,
                                const Learned& learned, QuickSwitches switches);

// "%" + word + "%" for a LIKE ... ESCAPE '\' comparison, with "\", "%" and "_" in the word
// escaped so that they match only themselves.
std::string like_contains_pattern(std::string_view word);

// The recorded file paths (`file_info`) that contain `word`, ignoring the case of ASCII
// letters only (as SQL LIKE does), in byte order of the path, at most 2,000. A word of three
// characters or more is looked up in the trigram index of the paths and each hit is checked
// with LIKE; a shorter one, which that index cannot find, is looked for by reading every path.
// The rows are the same either way.
Result<std::vector<std::string>> matching_file_paths(Store& store, std::string_view word);

}  // namespace vellumark
