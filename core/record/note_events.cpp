#include "core/record/note_events.h"

#include "core/base/json.h"

namespace vellumark {

Result<std::map<std::string, std::int64_t>> stored_note_versions(Store& store,
                                                                 std::string_view notes_app) {
  auto stmt = store.conn().prepare(
      "SELECT json_extract(metadata, '$.note_id'), coalesce(json_extract(metadata, '$.modified'), "
      "0)\nFROM events WHERE source = 'note' AND json_extract(metadata, '$.notes_app') = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, std::string(notes_app)); !b) return fail(b.error());
  std::map<std::string, std::int64_t> known;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return known;
    known[stmt->text(0)] = stmt->int64(1);
  }
}

Result<void> stamp_listed_notes(Store& store, std::string_view notes_app,
                                std::span<const std::string> note_ids, std::int64_t now_ms,
                                std::int64_t renew_before_ms) {
  if (note_ids.empty()) return {};
  Json list = Json::array();
  for (const std::string& id : note_ids) list.push_back(id);
  auto r = store.conn().execute(
      "UPDATE events SET metadata = json_set(coalesce(metadata, '{}'), '$.listed_at', ?1) "
      "WHERE source = 'note' AND json_extract(metadata, '$.notes_app') = ?2 AND "
      "json_extract(metadata, '$.note_id') IN (SELECT value FROM json_each(?3)) AND "
      "coalesce(json_extract(metadata, '$.listed_at'), 0) < ?4",
      now_ms, std::string(notes_app), dump_compact(list), renew_before_ms);
  if (!r) return fail(r.error());
  return {};
}

}  // namespace vellumark
