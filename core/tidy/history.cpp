/*
 * Turns the grouped rows of the history query into entries for display and writes an entry as
 * JSON. tidy_history prepares the query, binds the limit and steps through it, handing the
 * statement itself to tidy_history_entry as the current row. The first row that fails to read ends
 * the whole call with its error, so no partial list is returned.
 */
#include "core/tidy/history.h"

#include "core/store/store.h"

namespace vellumark {

OrderedJson to_json(const TidyHistoryEntry& entry) {
  OrderedJson json = OrderedJson::object();
  json["group_id"] = entry.group_id;
  json["ts_ms"] = entry.ts_ms;
  json["summary"] = entry.summary;
  json["kind"] = entry.kind;
  json["count"] = entry.count;
  json["undone"] = entry.undone;
  return json;
}

namespace {

// Failure has two layers: an error from reading the column is passed on, while a column without a
// value becomes "{what} is missing".
Result<std::string> required_text(const Statement& row, int column, std::string_view what) {
  auto text = row.checked_optional_text(column);
  if (!text) return fail(text.error());
  if (!*text) return fail(std::string(what) + " is missing");
  return std::move(**text);
}

Result<std::int64_t> required_int(const Statement& row, int column, std::string_view what) {
  auto value = row.checked_optional_int64(column);
  if (!value) return fail(value.error());
  if (!*value) return fail(std::string(what) + " is missing");
  return **value;
}

}  // namespace

Result<TidyHistoryEntry> tidy_history_entry(const Statement& row) {
  TidyHistoryEntry entry;
  auto group_id = required_text(row, 0, "group id");
  if (!group_id) return fail(group_id.error());
  auto ts = required_int(row, 1, "time");
  if (!ts) return fail(ts.error());
  auto kind = required_text(row, 2, "kind");
  if (!kind) return fail(kind.error());
  auto count = required_int(row, 3, "count");
  if (!count) return fail(count.error());
  auto undone = required_int(row, 4, "undone");
  if (!undone) return fail(undone.error());
  // Unlike the other columns, a summary without a value is no error; a single action then shows an
  // empty line.
  auto summary = row.checked_optional_text(5);
  if (!summary) return fail(summary.error());

  entry.group_id = std::move(*group_id);
  entry.ts_ms = *ts;
  entry.kind = std::move(*kind);
  entry.count = *count;
  // The column is min(undone), so actions with 1, 1 and 0 give 0 and the group does not count as
  // undone.
  entry.undone = *undone != 0;
  // Three renames read "Renamed · 3 files". A kind other than "rename" or "move" gets the Trash
  // wording.
  if (entry.count > 1) {
    const char* label = entry.kind == "rename" ? "Renamed"
                        : entry.kind == "move" ? "Moved"
                                               : "Moved to the Trash";
    entry.summary = std::string(label) + " · " + std::to_string(entry.count) + " files";
  } else {
    entry.summary = summary->value_or("");
  }
  return entry;
}

Result<std::vector<TidyHistoryEntry>> tidy_history(Store& store, std::int64_t limit) {
  auto stmt = store.conn().prepare(kTidyHistoryQuery);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, limit); !b) return fail(b.error());
  std::vector<TidyHistoryEntry> entries;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // An empty result means failure; a false value inside it means the rows have run out.
    if (!*row) break;
    auto entry = tidy_history_entry(*stmt);
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vellumark
