#pragma once
// The lines of the Tidy history: one per group of actions, newest first.
//
// Runs on the caller's thread on the store's connection (the caller holds the engine's
// mutex); reads only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/sqlite.h"

namespace vellumark {

class Store;

struct TidyHistoryEntry {
  std::string group_id;
  std::int64_t ts_ms = 0;  // the newest action of the group
  std::string kind;        // "rename", "move" or "trash"
  std::int64_t count = 0;
  bool undone = false;  // every action of the group is undone
  std::string summary;
};

// {"group_id", "ts_ms", "summary", "kind", "count", "undone"} in this order, as the history
// view reads it.
OrderedJson to_json(const TidyHistoryEntry& entry);

// The history query: one row per group with the columns group_id, max(ts), kind, count(*),
// min(undone), min(summary), the newest group first, at most `limit` groups.
inline constexpr std::string_view kTidyHistoryQuery =
    "SELECT group_id, max(ts), kind, count(*), min(undone), min(summary) FROM tidy_actions "
    "GROUP BY group_id ORDER BY max(ts) DESC LIMIT ?1";

// One line from one row of the history query. A group of several actions reads "Renamed",
// "Moved" or "Moved to the Trash" followed by " · {count} files"; a single action shows its
// own summary. Fails when a column does not have the type the query gives.
Result<TidyHistoryEntry> tidy_history_entry(const Statement& row);

// Runs the history query and turns every row into a line.
Result<std::vector<TidyHistoryEntry>> tidy_history(Store& store, std::int64_t limit);

}  // namespace vellumark
