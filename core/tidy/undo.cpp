#include "core/tidy/undo.h"

#include <sys/stat.h>

#include "core/base/sqlite.h"
#include "core/store/store.h"
#include "core/tidy/actions.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"

namespace vellumark {

namespace fs = std::filesystem;

OrderedJson to_json(const UndoOutcome& outcome) {
  OrderedJson fields = OrderedJson::object();
  switch (outcome.kind) {
    case UndoOutcome::Kind::Done:
      fields["restored"] = outcome.restored;
      return OrderedJson{{"Done", std::move(fields)}};
    case UndoOutcome::Kind::Changed:
      fields["name"] = outcome.name;
      return OrderedJson{{"Changed", std::move(fields)}};
    case UndoOutcome::Kind::Missing:
      fields["name"] = outcome.name;
      return OrderedJson{{"Missing", std::move(fields)}};
  }
  return OrderedJson::object();
}

namespace {

bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<void> mark_undone(Store& store, std::int64_t id) {
  auto r = store.conn().execute("UPDATE tidy_actions SET undone = 1 WHERE id = ?1", id);
  if (!r) return fail(r.error());
  return {};
}

Result<UndoOutcome> undo_move(Store& store, const TidyAction& action, bool force,
                              const std::string& name) {
  if (!action.new_path) return fail("no new path recorded");
  const fs::path current = path_from_text(*action.new_path);
  if (!exists_following_links(current)) return UndoOutcome::missing(name);
  const std::uint64_t size = vellumark::file_size(current);
  if (!force && (!action.size || static_cast<std::int64_t>(size) != *action.size || !action.mtime ||
                 file_mtime_secs(current) != *action.mtime))
    return UndoOutcome::changed(name);

  const fs::path old_path = path_from_text(action.old_path);
  if (!old_path.has_parent_path()) return fail("no folder");
  const fs::path folder = old_path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return fail("could not create the folder " + file_name_text(folder) + ": " + ec.message());
  auto free_name = unique_name_in(folder, old_path.filename().native());
  if (!free_name) return fail(free_name.error());
  const fs::path target = folder / *free_name;

  auto savepoint = Savepoint::begin(store.conn());
  if (!savepoint) return fail(savepoint.error());
  if (auto r = rewrite_moved_path(store, current, target, Json{{"tidy", nullptr}}); !r)
    return fail(r.error());
  if (auto r = mark_undone(store, action.id); !r) return fail(r.error());
  if (auto moved = move_file(current, target, size); !moved) return fail(moved.error());
  if (auto kept = savepoint->release(); !kept) {
    if (auto back = move_file(target, current, size); !back)
      return fail("could not record the undo, and the file stays at " + path_text(target) + " (" +
                      to_string(back.error()) + ")",
                  kept.error());
    return fail("could not record the undo", kept.error());
  }
  return UndoOutcome::done(1);
}

Result<UndoOutcome> undo_trash(Store& store, const TidyAction& action, Trash& trash,
                               const std::string& name) {
  TrashedFile trashed{path_from_text(action.old_path), std::nullopt, action.mtime};
  if (action.size && *action.size >= 0) trashed.size = static_cast<std::uint64_t>(*action.size);

  auto savepoint = Savepoint::begin(store.conn());
  if (!savepoint) return fail(savepoint.error());
  if (auto r = mark_undone(store, action.id); !r) return fail(r.error());
  if (!restore_from_trash(trash, trashed)) return UndoOutcome::missing(name);
  if (!exists_here(trashed.original)) return UndoOutcome::missing(name);
  if (auto kept = savepoint->release(); !kept) {
    // The file stays out of the Trash, where the user can see it; the row stays open.
    return fail("could not record the undo", kept.error());
  }
  return UndoOutcome::done(1);
}

}  // namespace

Result<UndoOutcome> undo_tidy_action(Store& store, std::int64_t action_id, bool force,
                                     Trash& trash) {
  auto action = tidy_action(store, action_id);
  if (!action) return fail(action.error());
  if (!*action) return fail("That action is not in the history");
  if ((*action)->undone) return UndoOutcome::done(0);

  const std::string name = file_name_text(path_from_text((*action)->old_path));
  const std::string& kind = (*action)->kind;
  if (kind == "move" || kind == "rename") return undo_move(store, **action, force, name);
  if (kind == "trash") return undo_trash(store, **action, trash, name);
  return fail("Unknown action " + kind);
}

Result<void> restore_from_trash(Trash& trash, const TrashedFile& file) {
  if (file_name_text(file.original).empty()) return fail("no file name");
  auto item = trash.find(file);
  if (!item) return fail(item.error());
  if (!*item) return fail("not in the Trash any more");
  if (exists_here(file.original)) return fail("something else is already at the original place");
  std::error_code ec;
  fs::create_directories(file.original.parent_path(), ec);  // a failure shows in the move
  return trash.restore(**item, file.original);
}

}  // namespace vellumark
