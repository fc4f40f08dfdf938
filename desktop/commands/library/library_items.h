#pragma once
// What lies behind one card of the collections view: the files of a kind or of a source,
// or the pages, files, screenshots and notes of an activity thread, narrowed by a chip and
// cut to a limit. Immediate; reads under the engine's mutex for the whole listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The one argument of lib_items.
struct ItemsArgs {
  std::string kind;                 // "type", "source", "project"; anything else lists every file
  std::string key;                  // a category, a source key, or a thread id in decimal
  std::optional<std::string> chip;  // "this_month", "biggest", "source:{key}"
  std::optional<std::uint64_t> limit;  // none: 120; 0: 60
};

template <>
struct ArgCodec<ItemsArgs> {
  static constexpr std::string_view type = "ItemsArgs";
  // An object; unknown members are ignored.
  static Result<ItemsArgs> read(const Json& value);
};

// The words of the text joined by single spaces, cut to `max_chars` characters; only as
// much of the text is read as the cut needs.
std::string excerpt(std::string_view text, std::size_t max_chars);

// A list of {"event_id", "path", "url", "name", "ext", "category", "source", "date_ms",
// "size", "excerpt", "is_screenshot"}.
Result<OrderedJson> lib_items(AppState& state, const AppHandle& app, ItemsArgs args);

void add_library_items_command(CommandTable& table);

}  // namespace vellumark::app
