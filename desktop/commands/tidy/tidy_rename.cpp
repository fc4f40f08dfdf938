#include "desktop/commands/tidy/tidy_rename.h"

#include "core/base/path_text.h"
#include "core/store/store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/move.h"
#include "core/tidy/names.h"
#include "desktop/commands/tidy/tidy_suggestions.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// One pair of the batch; a failure ends the batch.
Result<void> rename_one(Store& store, const TidyChecker& checker, Clock& clock,
                        const fs::path& file, const std::string& wanted, TidyOutcome& outcome) {
  if (auto reason = checker.block_reason(file)) {
    outcome.skipped.push_back(std::move(*reason));
    return {};
  }
  const std::string old_name = file_name_text(file);
  // The name is asked for as text; its characters that stand for bytes become those bytes.
  const std::string clean = path_from_text(safe_file_name(wanted)).native();
  if (!file.has_parent_path()) return fail("no folder");
  const fs::path folder = file.parent_path();
  auto free_name = unique_name_in(folder, clean);
  // With every numbered name taken the name itself is the answer: for the file that already
  // has it that is no change at all, neither done nor skipped; a file that would take
  // another's place is left alone.
  const fs::path target = folder / (free_name ? *free_name : clean);
  if (target == file || target.lexically_normal() == file.lexically_normal()) return {};
  if (!free_name) {
    outcome.skipped.push_back(old_name + ": " + free_name.error().message);
    return {};
  }

  const std::uint64_t size = vellumark::file_size(file);
  const std::int64_t mtime = file_mtime_secs(file);
  const DateTime now = clock.now_utc();
  const std::string summary =
      "Renamed “" + old_name + "” to “" + path_text(fs::path(*free_name)) + "”";
  auto id = record_tidy_action(store, outcome.group_id, "rename", file, target,
                               static_cast<std::int64_t>(size), mtime, std::nullopt, summary, now);
  if (!id) return store_failure(id.error());
  if (auto renamed = move_file(file, target, size); !renamed) {
    if (auto forgot = forget_tidy_action(store, *id); !forgot) return forgot;
    outcome.skipped.push_back(old_name + ": " + renamed.error().message);
    return {};
  }
  if (auto r = rewrite_moved_path(store, file, target, tidy_rename_mark(old_name, now)); !r) {
    // The memory could not follow the file: it gets its old name back, and the row goes.
    if (auto back = move_file(target, file, size); !back)
      return fail("could not record the rename of " + old_name + ", and it stays at " +
                      path_text(target) + " (" + to_string(back.error()) + ")",
                  r.error());
    (void)forget_tidy_action(store, *id);
    return store_failure(r.error());
  }
  outcome.action_ids.push_back(*id);
  ++outcome.done;
  return {};
}

}  // namespace

Result<OrderedJson> tidy_rename(AppState& state, const AppHandle& app,
                                std::vector<std::pair<std::string, std::string>> items) {
  std::vector<fs::path> paths;
  for (const auto& item : items) {
    auto path = page_path(item.first);
    if (!path) return fail(path.error());
    paths.push_back(std::move(*path));
  }
  const TidyScope scope = tidy_scope(state, app);
  const TidyChecker checker(scope, tidy_guards(app));
  auto engine = state.engine->lock();
  Store& store = engine->store();
  TidyOutcome outcome;
  outcome.group_id = new_tidy_group_id("rename");
  Result<void> batch;
  for (std::size_t i = 0; i < items.size(); ++i) {
    batch = rename_one(store, checker, *app.platform->clock, paths[i], items[i].second, outcome);
    if (!batch) break;
  }
  reset_tidy_count(store);
  if (!batch) return fail(batch.error());
  return to_json(outcome);
}

void add_tidy_rename_command(CommandTable& table) {
  Command c = command("tidy_rename", Mode::background, &tidy_rename, {"items"});
  c.on_blocking_pool = true;
  table.add(std::move(c));
}

}  // namespace vellumark::app
