#pragma once
// The progress record of the existing-files scan and the browser-history import.
//
// Lock order: `run_lock` first, then either `status` or the engine's mutex, never both.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "desktop/state/guarded.h"

namespace vellumark::app {

// Progress as the pages see it.
struct IndexingStatus {
  bool running = false;
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t added = 0;
  std::optional<std::string> error;

  bool operator==(const IndexingStatus&) const = default;
};

// {"running", "label", "done", "total", "added", "error"} in this order; error null when none.
OrderedJson to_json(const IndexingStatus& status);

struct Indexing {
  Guarded<IndexingStatus> status;
  // Guards nothing: held by the scan and the import for their whole run, so the two never
  // run at the same time.
  std::mutex run_lock;
  // Set by the maintenance worker just before it starts the existing-files scan, cleared by
  // the scan when it ends.
  std::atomic<bool> scan_started{false};
};

}  // namespace vellumark::app
