#include "desktop/commands/search/search_command.h"

#include <algorithm>

#include "core/search/search.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {

Result<JsonText> search(AppState& state, const AppHandle& app, std::string query,
                        std::optional<std::uint64_t> limit, std::optional<SearchOptions> options) {
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(limit.value_or(kDefaultSearchLimit), kMaxSearchLimit));
  Result<SearchResponse> found = [&] {
    // Searching writes nothing: it goes on beside a compaction's merge.
    auto engine = lock_reading(*state.engine);
    const LocalNow now = local_now(*app.platform->clock);
    return search_memory(engine->store(), engine->embedder(), query, now, wanted,
                         options.value_or(SearchOptions{}));
  }();
  if (!found) return fail(found.error());
  // Written once the engine is free again, straight from the response.
  std::string out;
  if (append_response_json(out, *found)) return JsonText{std::move(out)};
  // A text that is not UTF-8 somewhere: the value's writer says where.
  return json_text(to_json(*found));
}

void add_search_command(CommandTable& table) {
  table.add(command("search", Mode::background, &search, {"query", "limit", "options"}));
}

}  // namespace vellumark::app
