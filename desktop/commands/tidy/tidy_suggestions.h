#pragma once
// What every tidy command shares: the scope of what Tidy may touch, the platform's tests
// of a file, and the cached count of suggestions ("lib:tidy_count": the count, "|", the
// build time in Unix seconds; "0|0" when stale). And the two commands that read the
// suggestions: the full set, and the badge's count, answered from the cache while it is
// younger than 1800 seconds.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/json.h"
#include "core/tidy/scope.h"
#include "core/tidy/suggestions.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The scope from the user's folders and the settings in force (read under the engine's
// mutex, which is released again).
TidyScope tidy_scope(AppState& state, const AppHandle& app);
// Only in the cloud: the platform's answer. Open in another application: always no.
FileGuards tidy_guards(const AppHandle& app);
// Marks the cached count stale; a failure is ignored. The caller holds the engine's mutex.
void reset_tidy_count(Store& store);

// A failure to write the memory as the page is told of it: the store's own words, without
// the context added on the way up.
std::unexpected<Error> store_failure(const Error& error);

// The count the cache holds when it is usable and fresh at `now_secs`: "{count}|{time}"
// split at the first bar, the count unsigned with an optional "+", the time signed, each
// digits only; fresh while now_secs − time ≤ 1799 (a time ahead of now counts as fresh).
std::optional<std::uint64_t> fresh_tidy_count(std::string_view entry, std::int64_t now_secs);

// The suggestions built anew, with the cache refreshed; the empty set (cache untouched)
// when Tidy is off. Holds the engine's mutex for the build. Runs on the calling thread.
Result<TidySuggestions> tidy_recount(AppState& state, const AppHandle& app);

Result<OrderedJson> tidy_suggestions(AppState& state, const AppHandle& app);
Result<std::uint64_t> tidy_count(AppState& state, const Call& call);

void add_tidy_suggestion_commands(CommandTable& table);

}  // namespace vellumark::app
