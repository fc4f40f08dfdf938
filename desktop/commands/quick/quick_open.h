#pragma once
// Carrying out what the user picked in the quick-search bar: an application or a settings
// panel of the index, a file or folder the memory holds, a remembered event, or a web
// search in the browser whose extension was seen last. Picks of applications and panels
// are learned for the query. On success the bar remembers the query and hides; a failure
// leaves it open.
//
// The page names what to open, so nothing it names is trusted: applications and panels
// must be items of the index, paths must be ones the memory holds, and only http and https
// addresses of remembered events are opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/quick/quick_state_param.h"

namespace vellumark::app {

// The request of the quick page.
struct OpenReq {
  std::string kind;  // "app", "setting", "path", "folder", "event" or "web"
  std::optional<std::string> target;
  std::optional<std::string> id;  // the picked item's id, for learning
  std::optional<std::int64_t> event_id;
  std::optional<std::string> query;
  bool reveal = false;
};

template <>
struct ArgCodec<OpenReq> {
  static constexpr std::string_view type = "OpenReq";
  static Result<OpenReq> read(const Json& value);
};

inline constexpr std::string_view kNothingToOpen = "nothing to open";
inline constexpr std::string_view kNotThereAnyMore =
    "That isn't there any more (moved or deleted).";
inline constexpr std::string_view kMemoryDeleted = "This memory was deleted.";
inline constexpr std::string_view kOriginalGone =
    "The original isn't available any more (moved or deleted).";
inline constexpr std::string_view kNoWebSearch = "No web search is set in this build.";

Result<void> quick_open(QuickState& quick, AppState& state, const AppHandle& app, OpenReq req);

// Opens one remembered event: its screenshot or else its file when that still exists
// (revealed in the file manager, or opened), else its web address when that is http or
// https, else fails. Counts one find for the day first, whatever follows. A note starts its
// opening on a thread of its own and succeeds at once.
Result<void> open_event_by_id(const AppHandle& app, AppState& state, std::int64_t id, bool reveal);

// "https://" + `host` + "/search?q=" + the query form-encoded.
std::string web_search_address(std::string_view host, std::string_view query);
// Opens the search for `query` with the browser whose "browser_seen_" entry is greatest
// (chrome, safari, edge, firefox, brave, comet; ties to the greater id), else, or when that
// browser cannot open it, with the default browser. Fails without a search host.
Result<void> web_search_in_browser(const AppHandle& app, AppState& state, std::string_view query,
                                   std::string_view host);

void add_quick_open_command(CommandTable& table);

}  // namespace vellumark::app
