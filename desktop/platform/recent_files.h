#pragma once
// The desktop's list of recently used files: which files the user opened, and when last.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/time.h"

namespace vellumark::app {

struct RecentUse {
  std::string path;    // a local file's path (entries that are not local files are left out)
  DateTime last_used;  // the latest moment the list knows the file was used

  bool operator==(const RecentUse&) const = default;
};

class RecentFiles {
 public:
  virtual ~RecentFiles() = default;
  // Every entry of the list, in the list's order; an empty list when there is no list yet.
  // None when the list cannot be read, is malformed, or is not read within `timeout` (the
  // caller is never held longer). Thread-safe.
  virtual std::optional<std::vector<RecentUse>> read(std::chrono::milliseconds timeout) = 0;
};

}  // namespace vellumark::app
