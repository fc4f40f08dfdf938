/*
 * Carries out the two commands that move files into a folder. Both tidy_move and tidy_keep_safe
 * end in move_batch, which turns the page's paths into file paths, builds the scope and runs the
 * whole batch under one engine lock. They differ in destination, label and group kind: the first
 * takes them from the page, the second passes no destination and lets the scope's private folder
 * stand in.
 */
#include "desktop/commands/tidy/tidy_move.h"

#include "core/base/path_text.h"
#include "core/tidy/move.h"
#include "desktop/commands/library/record_fields.h"
#include "desktop/commands/tidy/tidy_suggestions.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

Result<OrderedJson> move_batch(AppState& state, const AppHandle& app,
                               const std::vector<std::string>& files, std::optional<fs::path> dest,
                               std::string_view label, std::string_view kind) {
  auto paths = page_paths(files);
  if (!paths) return fail(paths.error());
  // tidy_scope locks the engine itself and lets it go on return, so it has to run before the lock
  // below is taken.
  const TidyScope scope = tidy_scope(state, app);
  const fs::path to = dest ? *dest : scope.private_folder;
  auto engine = state.engine->lock();
  auto outcome = tidy_move_files(engine->store(), scope, tidy_guards(app), *paths, to, label, kind,
                                 app.platform->clock->now_utc());
  // Done before the outcome is looked at, because a failed batch also has to leave the cached
  // count stale.
  reset_tidy_count(engine->store());
  if (!outcome) return fail(outcome.error());
  return to_json(*outcome);
}

}  // namespace

Result<MoveArgs> ArgCodec<MoveArgs>::read(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 4)
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct MoveArgs with 4 elements");
    // The values get their field names and go through the object branch, so both forms share the
    // same checks and a bad third value is reported as `label`.
    Json object = Json::object();
    const char* const keys[] = {"files", "dest_dir", "label", "kind"};
    for (std::size_t i = 0; i < 4; ++i) object[keys[i]] = value[i];
    return read(object);
  }
  if (!value.is_object()) return fail(invalid_type_text(value, "struct MoveArgs"));
  auto files = required_field<std::vector<std::string>>(value, "files");
  if (!files) return fail(files.error());
  auto dest_dir = required_field<std::string>(value, "dest_dir");
  if (!dest_dir) return fail(dest_dir.error());
  auto label = required_field<std::string>(value, "label");
  if (!label) return fail(label.error());
  auto kind = optional_field<std::string>(value, "kind");
  if (!kind) return fail(kind.error());
  return MoveArgs{std::move(*files), std::move(*dest_dir), std::move(*label), std::move(*kind)};
}

Result<OrderedJson> tidy_move(AppState& state, const AppHandle& app, MoveArgs args) {
  auto dest = page_path(args.dest_dir);
  if (!dest) return fail(dest.error());
  return move_batch(state, app, args.files, *dest, args.label, args.kind.value_or("group"));
}

Result<OrderedJson> tidy_keep_safe(AppState& state, const AppHandle& app,
                                   std::vector<std::string> files) {
  return move_batch(state, app, files, std::nullopt, "your private folder", "safe");
}

void add_tidy_move_commands(CommandTable& table) {
  for (Command c : {command("tidy_move", Mode::background, &tidy_move, {"args"}),
                    command("tidy_keep_safe", Mode::background, &tidy_keep_safe, {"files"})}) {
    c.on_blocking_pool = true;
    table.add(std::move(c));
  }
}

}  // namespace vellumark::app
