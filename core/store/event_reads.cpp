/*
 * Answers small questions about event rows with one SELECT each, reading just the columns needed.
 * Each function prepares, binds where it has parameters, and steps, handing on the first failure
 * it meets. A step that works but yields no row is an answer: none, false, or the end of the set.
 */
#include "core/store/event_reads.h"

#include <utility>

namespace vellumark {

Result<std::optional<std::string>> event_text(Store& store, std::int64_t id) {
  auto stmt = store.conn().prepare("SELECT text FROM events WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No such event: an empty optional inside a successful Result, the same answer a NULL text gives
  // below.
  if (!*row) return std::optional<std::string>{};
  auto text = stmt->checked_optional_text(0);
  if (!text) return fail(text.error());
  return std::move(*text);
}

Result<std::optional<EventPicture>> event_picture(Store& store, std::int64_t id) {
  auto stmt =
      store.conn().prepare("SELECT screenshot, file_path, metadata FROM events WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<EventPicture>();
  EventPicture picture;
  // The order must be that of the SELECT list, since column `i` is stored through the pointer at
  // index `i`.
  std::optional<std::string>* columns[] = {&picture.screenshot, &picture.file_path,
                                           &picture.metadata};
  for (int i = 0; i < 3; ++i) {
    auto value = stmt->checked_optional_text(i);
    if (!value) return fail(value.error());
    *columns[i] = std::move(*value);
  }
  return std::optional<EventPicture>(std::move(picture));
}

Result<std::set<std::string>> recorded_file_paths(Store& store) {
  auto stmt = store.conn().prepare(
      "SELECT DISTINCT file_path FROM events WHERE file_path IS NOT NULL AND source IN "
      "('file','download','screenshot','document')");
  if (!stmt) return fail(stmt.error());
  std::set<std::string> known;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return known;
    // The WHERE clause has left NULL paths out, so the column is read as plain text and not as an
    // optional.
    known.insert(stmt->text(0));
  }
}

Result<bool> page_visit_recorded(Store& store, std::string_view url, std::int64_t ts_ms) {
  auto stmt = store.conn().prepare_cached(
      "SELECT 1 FROM events WHERE source = 'browser' AND url = ?1 AND ts_start = ?2 LIMIT 1");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(std::string(url), ts_ms); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  // True when a row came; both the url and the millisecond must match exactly.
  return *row;
}

}  // namespace vellumark
