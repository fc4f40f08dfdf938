#pragma once
// The library's row for one file path the memory has seen (table `file_info`, created by
// the store): what kind of document it is and how sure that is, its size and date, the
// host a download came from, whether its text is known and whether it looks sensitive.
//
// The rows are written by the library pass (and moved or forgotten by Tidy) and read by
// value. Every operation here runs on the caller's thread on the store's connection with
// the engine's mutex held by the caller; a failure is the store's, and the row is then as
// it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark {

class Store;

struct FileInfo {
  std::string path;           // as stored in events; the primary key
  std::int64_t event_id = 0;  // the newest event of the path with text, else the newest
  std::string name;           // path_file_name
  std::string ext;            // path_file_ext: lower case, empty when there is none
  // "invoices", "contracts", "screenshots", "media", "documents" or "installers"; none
  // when the file fits no category, and then `confidence` is none too.
  std::optional<std::string> category;
  std::optional<double> confidence;  // 0 to 1
  std::int64_t size = 0;             // bytes; 0 when the file cannot be read
  std::int64_t mtime = 0;            // seconds since the Unix epoch; 0 when the file cannot be read
  std::optional<std::string> host;   // where a download came from
  bool has_text = false;             // the describing event's text is not blank
  std::optional<std::string> sensitive;  // the finding's message, for Downloads and Desktop
  // The cached content digest with the size and mtime it was taken at; only Tidy writes it.
  std::optional<std::string> hash;
  std::optional<std::int64_t> hash_size;
  std::optional<std::int64_t> hash_mtime;
  std::int64_t scanned_ms = 0;  // when the library pass last wrote the row

  bool operator==(const FileInfo&) const = default;
};

// Writes the described row of `info.path`, inserting it or replacing every column the
// library pass owns. A row that exists keeps its host when `info.host` is none, and its
// hash columns always (they are not written here).
Result<void> upsert_file_info(Store& store, const FileInfo& info);

// The same for many rows, in order, with a few statements instead of one per row: the
// full-text index of paths that new rows feed writes out its pending entries each time such
// a statement begins, so one statement per row would write it once per row. Fails as a
// whole, and every row is then as it was.
Result<void> upsert_file_infos(Store& store, std::span<const FileInfo> infos);

// Merges segments of the paths' full-text index (which the store leaves to this, see
// Store::open), at most about `pages` pages of it; whether it did any work (more may be
// left). A failure is reported as no work.
bool merge_file_paths_index(Store& store, int pages);

// The row of a file that could not be described: size and mtime 0, has_text 1, no
// category, host or sensitivity, so that later passes leave it alone. A row that already
// exists for the path is left unchanged.
Result<void> insert_file_info_placeholder(Store& store, std::string_view path,
                                          std::int64_t event_id, std::string_view name,
                                          std::string_view ext, std::int64_t scanned_ms);

// The row of a path; none when there is no row. Fails on a database error or a column of
// the wrong type.
Result<std::optional<FileInfo>> read_file_info(Store& store, std::string_view path);

}  // namespace vellumark
