#pragma once
// Rows of the library's file information written straight into a test store, so a test of
// a reader sets up exactly the rows it needs.

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/store.h"

namespace vellumark::testing {

struct FileInfoRow {
  std::string path;
  std::int64_t event_id = 0;
  std::string name;  // the path's last component when empty
  std::string ext;   // taken from the name when empty
  std::optional<std::string> category;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::optional<std::string> sensitive;
  bool has_text = false;
};

// Inserts (or replaces) the row; aborts the test program when the store refuses it.
void put_file_info(Store& store, const FileInfoRow& row);

}  // namespace vellumark::testing
