/*
 * Inserts or replaces one file_info row, deriving an empty name from the path and an empty
 * extension from the name, and throws when the statement fails.
 */
#include "core/testing/file_info_rows.h"

#include <stdexcept>

namespace vellumark::testing {

void put_file_info(Store& store, const FileInfoRow& row) {
  std::string name = row.name;
  // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
  if (name.empty()) name = row.path.substr(row.path.rfind('/') + 1);
  std::string ext = row.ext;
  // "a.tar.gz" gives "gz"; ".profile" gives none.
  if (ext.empty() && name.rfind('.') != std::string::npos && name.rfind('.') > 0)
    ext = name.substr(name.rfind('.') + 1);
  std::optional<double> confidence;
  if (row.category) confidence = 0.9;
  auto put = store.conn().execute(
      "INSERT OR REPLACE INTO file_info (path, event_id, name, ext, category, confidence, size, "
      "mtime, has_text, sensitive, scanned_ms) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,0)",
      row.path, row.event_id, name, ext, row.category, confidence, row.size, row.mtime,
      row.has_text, row.sensitive);
  if (!put) throw std::runtime_error("put_file_info: " + to_string(put.error()));
}

}  // namespace vellumark::testing
