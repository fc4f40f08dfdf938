#include "core/store/deferred_full_text.h"

namespace vellumark {

Result<void> defer_full_text(Connection& conn) {
  if (sqlite3_get_autocommit(conn.handle()) != 0)
    return fail("defer the full-text index", Error("no transaction is open"));
  auto stmt = conn.prepare_cached("INSERT INTO fts_deferred(id) VALUES (0) ON CONFLICT DO NOTHING");
  if (!stmt) return fail(stmt.error());
  return (*stmt)->run();
}

Result<void> write_deferred_full_text(Connection& conn) {
  // One statement, so the index takes every entry into one segment. FTS5 writes a segment
  // out whenever rowids stop rising, so the entries go in rowid order, and a changed row's
  // old entry is removed just before its new one is made. The CROSS JOIN keeps the noted ids
  // the outer loop: otherwise "d.id > 0" passes over to events as a scan of every row.
  auto write = conn.prepare_cached(
      "INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text) "
      "SELECT command, id, title, url, file_name, app_name, text FROM ("
      "SELECT 'delete' AS command, 0 AS step, id, title, url, file_name, app_name, text "
      "FROM fts_deferred_old UNION ALL "
      "SELECT NULL, 1, e.id, e.title, e.url, e.file_name, e.app_name, e.text "
      "FROM fts_deferred d CROSS JOIN events e ON e.id = d.id WHERE d.id > 0) ORDER BY id, step");
  if (!write) return fail(write.error());
  if (auto r = (*write)->run(); !r) return fail("write the deferred full-text entries", r.error());
  for (std::string_view sql : {"DELETE FROM fts_deferred_old", "DELETE FROM fts_deferred"}) {
    auto clear = conn.prepare_cached(sql);
    if (!clear) return fail(clear.error());
    if (auto r = (*clear)->run(); !r) return fail(r.error());
  }
  return {};
}

}  // namespace vellumark
