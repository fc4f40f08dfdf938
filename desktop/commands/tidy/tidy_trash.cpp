/*
 * Trashes a batch of files in two passes. The first runs mostly without the engine's mutex and
 * hashes the files whose hash is not cached; the second holds the mutex and, file by file, checks,
 * measures, chooses a hash, writes the undo row, moves the file and drops its file information. A
 * file refused by the checker or the Trash is noted as skipped and the batch goes on, while a
 * store error ends it without bringing back the files already trashed.
 */
#include "desktop/commands/tidy/tidy_trash.h"

#include <map>
#include <optional>

#include "core/base/path_text.h"
#include "core/store/store.h"
#include "core/tidy/actions.h"
#include "core/tidy/content_hash.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/move.h"
#include "core/tidy/trash.h"
#include "desktop/commands/tidy/tidy_suggestions.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// A file's size and modification time, as measured at one moment.
struct Measure {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const Measure&) const = default;
};

Measure measure(const fs::path& file) {
  return {vellumark::file_size(file), file_mtime_secs(file)};
}

// The measure is taken before the file is read, so a change during or after the reading shows as a
// difference later.
struct Hashed {
  Measure at;
  std::string hash;
};

// The hashes of the files that may be trashed, read without the engine's mutex: those the
// file information has cached for the file's current size and time are looked up under it
// first, briefly, and only the others are read.
std::map<std::string, Hashed> hash_ahead(AppState& state, const TidyChecker& checker,
                                         const std::vector<fs::path>& files) {
  // Keyed by path, so a file listed twice is read once.
  std::map<std::string, Measure> to_read;
  for (const auto& file : files)
    if (!checker.block_reason(file)) to_read.emplace(file.native(), measure(file));
  {
    auto engine = state.engine->lock();
    for (auto it = to_read.begin(); it != to_read.end();) {
      auto cached =
          cached_content_hash(engine->store(), it->first, it->second.size, it->second.mtime);
      // A failed lookup counts as a miss: the file stays in the map and is read.
      it = cached && *cached ? to_read.erase(it) : std::next(it);
    }
  }
  std::map<std::string, Hashed> hashed;
  // A file that cannot be read gets no entry, and its undo row is then written without a hash.
  for (const auto& [file, at] : to_read)
    if (auto hash = file_sha256(file)) hashed.emplace(file, Hashed{at, std::move(*hash)});
  return hashed;
}

}  // namespace

Result<OrderedJson> tidy_trash(AppState& state, const AppHandle& app,
                               std::vector<std::string> files) {
  Trash* trash = app.platform->trash;
  if (!trash) return fail("The Trash is not available.");
  auto checked = page_paths(files);
  if (!checked) return fail(checked.error());
  const std::vector<fs::path>& paths = *checked;
  const TidyScope scope = tidy_scope(state, app);
  const TidyChecker checker(scope, tidy_guards(app));
  const std::map<std::string, Hashed> hashed = hash_ahead(state, checker, paths);

  auto engine = state.engine->lock();
  Store& store = engine->store();
  TidyOutcome outcome;
  outcome.group_id = new_tidy_group_id("trash");
  // Inside the lambda a return ends only the batch, so the cached count is still reset below.
  auto batch = [&]() -> Result<void> {
    for (const auto& file : paths) {
      // Asked again because the file may have gone since the first pass.
      if (auto reason = checker.block_reason(file)) {
        outcome.skipped.push_back(std::move(*reason));
        continue;
      }
      const Measure now = measure(file);
      std::optional<std::string> hash;
      // The cached hash comes first, then the one read ahead if the measure still agrees: a file
      // hashed at 27 bytes and now 28 long gets none.
      if (auto cached = cached_content_hash(store, file, now.size, now.mtime); cached && *cached)
        hash = std::move(**cached);
      else if (auto it = hashed.find(file.native()); it != hashed.end() && it->second.at == now)
        hash = it->second.hash;
      const std::string name = file_name_text(file);
      auto id = record_tidy_action(
          store, outcome.group_id, "trash", file, std::nullopt, static_cast<std::int64_t>(now.size),
          now.mtime, hash, "Moved “" + name + "” to the Trash", app.platform->clock->now_utc());
      if (!id) return store_failure(id.error());
      if (auto trashed = trash->move_to_trash(file); !trashed) {
        if (auto forgot = forget_tidy_action(store, *id); !forgot) return forgot;
        outcome.skipped.push_back(name + ": " + trashed.error().message);
        continue;
      }
      if (auto forgot = forget_file_info(store, file); !forgot) return fail(forgot.error());
      outcome.action_ids.push_back(*id);
      // The size measured before the move, as the path no longer leads to the file.
      outcome.bytes += now.size;
      ++outcome.done;
    }
    return {};
  }();
  reset_tidy_count(store);
  if (!batch) return fail(batch.error());
  return to_json(outcome);
}

void add_tidy_trash_command(CommandTable& table) {
  Command c = command("tidy_trash", Mode::background, &tidy_trash, {"files"});
  c.on_blocking_pool = true;
  table.add(std::move(c));
}

}  // namespace vellumark::app
