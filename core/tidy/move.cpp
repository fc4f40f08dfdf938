#include "core/tidy/move.h"

#include "core/base/sqlite.h"
#include "core/store/store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"

namespace vellumark {

namespace fs = std::filesystem;

OrderedJson to_json(const TidyOutcome& outcome) {
  OrderedJson json = OrderedJson::object();
  json["group_id"] = outcome.group_id;
  json["done"] = outcome.done;
  json["skipped"] = outcome.skipped;
  json["action_ids"] = outcome.action_ids;
  json["bytes"] = outcome.bytes;
  return json;
}

namespace {

// The created folder must still be an allowed one: a link put in its place since the first
// check would lead the files elsewhere.
Result<void> prepare_destination(const TidyScope& scope, const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fail("could not create the folder " + file_name_text(dest) + ": " + ec.message());
  if (!tidy_destination_allowed(scope, dest)) return fail(std::string(kOutsideDestination));
  return {};
}

// Takes back the row of a move that did not happen.
Result<std::int64_t> forget_action(Store& store, std::int64_t id) {
  return store.conn().execute("DELETE FROM tidy_actions WHERE id = ?1", id);
}

}  // namespace

Result<TidyOutcome> tidy_move_files(Store& store, const TidyScope& scope, const FileGuards& guards,
                                    std::span<const fs::path> files, const fs::path& dest,
                                    std::string_view label, std::string_view kind, DateTime now) {
  TidyOutcome outcome;
  outcome.group_id = new_tidy_group_id(kind);
  if (!tidy_destination_allowed(scope, dest)) return fail(std::string(kOutsideDestination));

  const TidyChecker checker(scope, guards);
  for (const fs::path& file : files) {
    if (auto reason = checker.block_reason(file)) {
      outcome.skipped.push_back(std::move(*reason));
      continue;
    }
    if (auto ready = prepare_destination(scope, dest); !ready) return fail(ready.error());

    // The file keeps its name byte for byte; the text is for the summary and the messages.
    const std::string name = file_name_text(file);
    auto free_name = unique_name_in(dest, file.filename().native());
    if (!free_name) {
      outcome.skipped.push_back(name + ": " + to_string(free_name.error()));
      continue;
    }
    const fs::path target = dest / *free_name;
    const std::uint64_t size = vellumark::file_size(file);
    const std::int64_t mtime = file_mtime_secs(file);
    const std::string summary = "Moved “" + name + "” to " + std::string(label);

    // The undo row is written before the file moves, so that no file ever moves without one
    // (a crash right after the move leaves a row that the undo can follow). A move that
    // fails takes its row away again.
    auto id =
        record_tidy_action(store, outcome.group_id, "move", file, target,
                           static_cast<std::int64_t>(size), mtime, std::nullopt, summary, now);
    if (!id) return fail(id.error());
    if (auto moved = move_file(file, target, size); !moved) {
      (void)forget_action(store, *id);
      outcome.skipped.push_back(name + ": " + to_string(moved.error()));
      continue;
    }
    std::optional<std::string> from;
    if (file.has_parent_path()) from = path_text(file.parent_path());
    if (auto r = rewrite_moved_path(store, file, target, tidy_move_mark(name, from, now)); !r) {
      // The memory could not follow the file: the file goes back, the row goes.
      if (auto back = move_file(target, file, size); !back)
        return fail("could not record the move of " + name + ", and it stays at " +
                        path_text(target) + " (" + to_string(back.error()) + ")",
                    r.error());
      (void)forget_action(store, *id);
      return fail(r.error());  // the store's own words: the caller shows them as they are
    }
    outcome.action_ids.push_back(*id);
    ++outcome.done;
  }
  return outcome;
}

}  // namespace vellumark
