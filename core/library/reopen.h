#pragma once
// The reopen plan: what picking up where the user left off opens again for a period, the
// web pages, files and applications used then, each once, earliest use first, within fixed
// limits.
//
// Only reads, on the caller's thread with the engine's mutex held by the caller; a failure
// is the store's, returned unchanged.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark {

class Store;

inline constexpr std::size_t kReopenUrlLimit = 25;
inline constexpr std::size_t kReopenFileLimit = 25;
inline constexpr std::size_t kReopenAppLimit = 10;

struct ReopenUrl {
  std::string url;
  // The browser key ("chrome") from a page's application key "browser:chrome".
  std::optional<std::string> browser;
  std::optional<std::string> title;

  bool operator==(const ReopenUrl&) const = default;
};

struct ReopenApp {
  std::string key;   // the bundle identifier as recorded
  std::string name;  // its display name

  bool operator==(const ReopenApp&) const = default;
};

struct ReopenPlan {
  std::vector<ReopenUrl> urls;     // at most kReopenUrlLimit
  std::vector<std::string> files;  // paths, at most kReopenFileLimit
  std::vector<ReopenApp> apps;     // at most kReopenAppLimit
};

// One event as the plan reads it.
struct ReopenRow {
  std::string source;
  std::string event;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> app_key;
  std::optional<std::string> app_name;
  std::optional<std::string> file_path;
};

// The plan of the events starting in [start_ms, end_ms], both ends included: pages whose
// address starts with "http" (title and browser of the first visit), files opened, created,
// modified or downloaded, and applications other than browsers.
Result<ReopenPlan> reopen_plan_for(Store& store, std::int64_t start_ms, std::int64_t end_ms);

// The same plan made a few rows at a time, so that a caller can let go of the engine's
// mutex between the steps: a period of a year reads up to a million events. Events
// recorded between two steps count when they start after the rows read so far.
class ReopenPlanner {
 public:
  ReopenPlanner(std::int64_t start_ms, std::int64_t end_ms);
  ReopenPlanner(ReopenPlanner&&) noexcept;
  ReopenPlanner& operator=(ReopenPlanner&&) noexcept;
  ~ReopenPlanner();

  // Reads at most `max_rows` further events of the period (at least one); true once the
  // plan is complete.
  Result<bool> step(Store& store, std::size_t max_rows);
  // The plan; once, after `step` answered true.
  ReopenPlan take();

 private:
  class PlanBuilder;
  std::unique_ptr<PlanBuilder> builder_;
  std::int64_t next_ms_, end_ms_;
  std::int64_t last_id_ = std::numeric_limits<std::int64_t>::min();
  bool done_ = false;
};

// {"urls": [{"url", "browser", "title"}], "files": [...], "apps": [{"key", "name"}]}.
OrderedJson to_json(const ReopenPlan& plan);

}  // namespace vellumark
