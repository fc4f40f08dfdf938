#pragma once
// The reopen plan: what picking up where the user left off opens again for a period, the
// web pages, files and applications used then, each once, earliest use first, within fixed
// limits.
//
// Only reads, on the caller's thread with the engine's mutex held by the caller; a failure
// is the store's, returned unchanged.

#include <cstddef>
#include <cstdint>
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

// {"urls": [{"url", "browser", "title"}], "files": [...], "apps": [{"key", "name"}]}.
OrderedJson to_json(const ReopenPlan& plan);

}  // namespace vellumark
