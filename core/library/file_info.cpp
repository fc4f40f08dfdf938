/*
 * Writes and reads the file_info rows and merges the full-text index of their paths. Both upserts
 * share one statement builder and one binder, so the column list in upsert_sql, the order in
 * bind_row and kColumnCount have to change together. The single upsert reuses a cached statement,
 * while the bulk one sends groups of rows inside a savepoint. read_file_info has its own column
 * list, which adds the hash columns that the upserts leave alone.
 */
#include "core/library/file_info.h"

#include <algorithm>
#include <string>

#include "core/store/store.h"

namespace vellumark {

namespace {

// Both the number of "?" in a row's group and the distance between the first parameters of two
// rows.
constexpr int kColumnCount = 12;

// Binds the columns of one row from parameter `first` on.
Result<void> bind_row(Statement& stmt, int first, const FileInfo& info) {
  int at = first;
  Result<void> bound;
  // After a first failure the remaining calls do nothing, so `bound` keeps that first error. Each
  // value uses up one parameter, which is why a missing confidence is still bound as null:
  // skipping it would shift every later column by one.
  auto bind = [&](const auto& value) {
    if (bound) bound = stmt.bind(at++, value);
  };
  bind(info.path), bind(info.event_id), bind(info.name), bind(info.ext), bind(info.category);
  // No confidence without a category.
  if (info.category && info.confidence)
    bind(*info.confidence);
  else
    bind(std::nullopt);
  bind(info.size), bind(info.mtime), bind(info.host), bind(info.has_text), bind(info.sensitive);
  bind(info.scanned_ms);
  return bound;
}

// Rows per statement of upsert_file_infos: well within SQLite's limit on parameters.
constexpr std::size_t kRowsPerStatement = 500;

// The upsert of `rows` rows, each a group of kColumnCount parameters.
std::string upsert_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO file_info (path, event_id, name, ext, category, confidence, size, mtime, "
      "host, has_text, sensitive, scanned_ms) VALUES ";
  // Two rows give two groups of twelve "?" with a comma between them. SQLite numbers them from
  // left to right, so the second row starts at parameter 13.
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int c = 0; c < kColumnCount; ++c) sql += c ? ",?" : "?";
    sql += ')';
  }
  // Only the host falls back to the stored value when the new one is null; a null category or
  // sensitivity replaces what was there. Columns not named here, the hash ones among them, keep
  // their values.
  sql +=
      "\nON CONFLICT(path) DO UPDATE SET event_id=excluded.event_id, name=excluded.name, "
      "ext=excluded.ext, category=excluded.category, confidence=excluded.confidence, "
      "size=excluded.size, mtime=excluded.mtime, host=coalesce(excluded.host, host), "
      "has_text=excluded.has_text, sensitive=excluded.sensitive, scanned_ms=excluded.scanned_ms";
  return sql;
}

}  // namespace

Result<void> upsert_file_info(Store& store, const FileInfo& info) {
  // Built on the first call and kept, so later calls prepare from the same text.
  static const std::string sql = upsert_sql(1);
  auto stmt = store.conn().prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = bind_row(**stmt, 1, info); !bound) return fail(bound.error());
  return (*stmt)->run();
}

Result<void> upsert_file_infos(Store& store, std::span<const FileInfo> infos) {
  Connection& conn = store.conn();
  auto tx = Savepoint::begin(conn);
  if (!tx) return fail(tx.error());
  // 1,200 rows go out as 500, 500 and 200. An empty span runs no statement and only opens and
  // releases the savepoint. When a path occurs twice, the later entry updates the row the earlier
  // one wrote.
  for (std::size_t at = 0; at < infos.size(); at += kRowsPerStatement) {
    const std::size_t rows = std::min(kRowsPerStatement, infos.size() - at);
    auto stmt = conn.prepare(upsert_sql(rows));
    if (!stmt) return fail(stmt.error());
    for (std::size_t r = 0; r < rows; ++r)
      if (auto bound = bind_row(*stmt, static_cast<int>(r) * kColumnCount + 1, infos[at + r]);
          !bound)
        return fail(bound.error());
    if (auto run = stmt->run(); !run) return run;
  }
  // Reached only when every group has run; each failure above returns without releasing the
  // savepoint, so no part of the rows is kept.
  return tx->release();
}

Result<void> insert_file_info_placeholder(Store& store, std::string_view path,
                                          std::int64_t event_id, std::string_view name,
                                          std::string_view ext, std::int64_t scanned_ms) {
  // An insert ignored because the path has a row is still a success, so the result does not tell
  // whether a row was written.
  auto done = store.conn().execute(
      "INSERT OR IGNORE INTO file_info (path, event_id, name, ext, size, mtime, has_text, "
      "scanned_ms) VALUES (?1,?2,?3,?4,0,0,1,?5)",
      path, event_id, name, ext, scanned_ms);
  if (!done) return fail(done.error());
  return {};
}

Result<std::optional<FileInfo>> read_file_info(Store& store, std::string_view path) {
  auto stmt = store.conn().prepare(
      "SELECT path, event_id, name, ext, category, confidence, size, mtime, host, has_text, "
      "sensitive, hash, hash_size, hash_mtime, scanned_ms FROM file_info WHERE path = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, path); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row is a success holding an empty optional, which callers must keep apart from a failure.
  if (!*row) return std::optional<FileInfo>{};

  // The integer columns insist on their storage class: a row that does not read as written
  // is a failure rather than a zero.
  Error bad;
  // Stores the value, or keeps the error and answers false. The chain of || below stops at the
  // first false, so `bad` holds the error of the first column that failed.
  auto take = [&](Result<std::int64_t> value, std::int64_t& out) {
    if (!value) bad = value.error();
    if (value) out = *value;
    return value.has_value();
  };
  auto take_optional = [&](Result<std::optional<std::int64_t>> value,
                           std::optional<std::int64_t>& out) {
    if (!value) bad = value.error();
    if (value) out = *value;
    return value.has_value();
  };
  FileInfo info;
  // Read ahead of the checked columns because their failure message names the path.
  info.path = stmt->text(0);
  std::int64_t has_text = 0;
  if (!take(stmt->checked_int64(1), info.event_id) || !take(stmt->checked_int64(6), info.size) ||
      !take(stmt->checked_int64(7), info.mtime) || !take(stmt->checked_int64(9), has_text) ||
      !take_optional(stmt->checked_optional_int64(12), info.hash_size) ||
      !take_optional(stmt->checked_optional_int64(13), info.hash_mtime) ||
      !take(stmt->checked_int64(14), info.scanned_ms))
    return fail("file_info row of " + info.path, bad);
  info.name = stmt->text(2);
  info.ext = stmt->text(3);
  info.category = stmt->optional_text(4);
  // Null is tested first so that a missing confidence stays none instead of becoming a number.
  if (!stmt->is_null(5)) info.confidence = stmt->real(5);
  info.host = stmt->optional_text(8);
  info.has_text = has_text != 0;
  info.sensitive = stmt->optional_text(10);
  info.hash = stmt->optional_text(11);
  return std::optional<FileInfo>(std::move(info));
}

bool merge_file_paths_index(Store& store, int pages) {
  // The index's own measure: a merge that found work changes at least two rows.
  sqlite3* db = store.conn().handle();
  // SQLite's total covers the whole connection and only grows, so it must be read right before the
  // merge, with no other write in between.
  const std::int64_t before = sqlite3_total_changes64(db);
  auto stmt = store.conn().prepare_cached(
      "INSERT INTO file_paths_fts(file_paths_fts, rank) VALUES ('merge', ?1)");
  if (!stmt) return false;
  if (auto b = (*stmt)->bind(1, std::int64_t{pages}); !b) return false;
  if (auto r = (*stmt)->run(); !r) return false;
  // A difference of 0 or 1 means the merge found nothing to do, which lets a caller repeat the
  // call until it answers false.
  return sqlite3_total_changes64(db) - before >= 2;
}

}  // namespace vellumark
