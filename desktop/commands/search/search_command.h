#pragma once
// `search`: the search view's query through the search pipeline, answered with the whole
// response. A background command: the pipeline runs in the task, under the engine's mutex,
// and the reply is written once the mutex is free again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/search/options.h"
#include "core/search/response.h"
#include "desktop/commands/dispatcher/command.h"
#include "desktop/commands/dispatcher/reply.h"

namespace vellumark::app {

// The most results one search serves, whatever the page asks: the pages ask for 40, and a
// huge limit would read the whole memory under the engine's mutex.
inline constexpr std::size_t kMaxSearchLimit = 1'000;

// The options as the page sends them (every member optional, unknown ones ignored).
template <>
struct ArgCodec<SearchOptions> {
  static constexpr std::string_view type = "SearchOptions";
  static Result<SearchOptions> read(const Json& value) { return search_options_from_json(value); }
};

Result<JsonText> search(AppState& state, const AppHandle& app, std::string query,
                        std::optional<std::uint64_t> limit, std::optional<SearchOptions> options);

void add_search_command(CommandTable& table);

}  // namespace vellumark::app
