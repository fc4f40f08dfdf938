#pragma once
// Picking up where the user left off: what was open in a period (web pages with the browser
// they were seen in, files, applications), and opening it all again once the user confirms.

#include <cstdint>

#include "core/library/reopen.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The plan as the page sends it back: "urls", "files" and "apps" are required, and so are
// "url" in each page and "key" and "name" in each application; "browser" and "title" may
// be absent or null. Other members are ignored.
template <>
struct ArgCodec<ReopenPlan> {
  static constexpr std::string_view type = "ReopenPlan";
  static Result<ReopenPlan> read(const Json& value);
};

// What reopen_do could and could not open.
struct ReopenCounts {
  std::int64_t opened = 0;
  std::int64_t missing = 0;
};

// {"opened": …, "missing": …}.
OrderedJson to_json(const ReopenCounts& counts);

// The plan of the events starting in [start_ms, end_ms]. Immediate, under the engine's
// mutex; a database error rejects.
Result<ReopenPlan> reopen_prepare(AppState& state, std::int64_t start_ms, std::int64_t end_ms);

// Opens the plan, one item after the other, holding no lock of the application state:
// - pages: only http and https addresses (by their parsed scheme, in any case; the others
//   are skipped and count nowhere), at most 25, in the browser they were seen in when one
//   of its desktop entries is installed, else in the default browser; a failed opening
//   counts as missing and is not tried again elsewhere;
// - files: the first 25, each missing when its metadata cannot be read (or its path is not
//   absolute), else opened with its default application;
// - applications: the first 10 whose key could name a desktop entry (no space, no "/", no
//   leading "-"); the entry of the key is started; no entry or a failed start counts
//   nowhere.
// Never rejected for what cannot be opened.
ReopenCounts reopen_do(const AppHandle& app, ReopenPlan plan);

void add_reopen_commands(CommandTable& table);

}  // namespace vellumark::app
