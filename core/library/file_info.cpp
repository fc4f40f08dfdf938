#include "core/library/file_info.h"

#include "core/store/store.h"

namespace vellumark {

Result<void> upsert_file_info(Store& store, const FileInfo& info) {
  auto stmt = store.conn().prepare_cached(
      "INSERT INTO file_info (path, event_id, name, ext, category, confidence, size, mtime, "
      "host, has_text, sensitive, scanned_ms) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
      "ON CONFLICT(path) DO UPDATE SET event_id=?2, name=?3, ext=?4, category=?5, "
      "confidence=?6, size=?7, mtime=?8, host=coalesce(?9, host), has_text=?10, sensitive=?11, "
      "scanned_ms=?12");
  if (!stmt) return fail(stmt.error());
  // No confidence without a category.
  std::optional<double> confidence = info.category ? info.confidence : std::nullopt;
  auto bound = (*stmt)->bind_all(info.path, info.event_id, info.name, info.ext, info.category,
                                 confidence, info.size, info.mtime, info.host, info.has_text,
                                 info.sensitive, info.scanned_ms);
  if (!bound) return fail(bound.error());
  return (*stmt)->run();
}

Result<void> insert_file_info_placeholder(Store& store, std::string_view path,
                                          std::int64_t event_id, std::string_view name,
                                          std::string_view ext, std::int64_t scanned_ms) {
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
  if (!*row) return std::optional<FileInfo>{};

  // The integer columns insist on their storage class: a row that does not read as written
  // is a failure rather than a zero.
  Error bad;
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
  if (!stmt->is_null(5)) info.confidence = stmt->real(5);
  info.host = stmt->optional_text(8);
  info.has_text = has_text != 0;
  info.sensitive = stmt->optional_text(10);
  info.hash = stmt->optional_text(11);
  return std::optional<FileInfo>(std::move(info));
}

}  // namespace vellumark
