/*
 * Reverses one recorded action on disk and in the database together. undo_tidy_action loads the
 * row and picks a path by its kind: a move or rename is first tested for being cut short, then
 * taken back by undo_move, while a trashed file goes through restore_from_trash. Each path opens a
 * savepoint, marks the row, touches the files and only then releases the savepoint. Returning
 * early leaves the row open, so the same undo can be tried again.
 */
#include "core/tidy/undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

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
  // Each kind returns inside the switch, so this is reached only by a value outside the enum.
  return OrderedJson::object();
}

namespace {

// Tells whether the name is taken at all, which a dangling link does too; exists_following_links
// asks whether there is a file to read behind it.
bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Call this inside an open savepoint: the mark lasts only if the caller releases it.
Result<void> mark_undone(Store& store, std::int64_t id) {
  auto r = store.conn().execute("UPDATE tidy_actions SET undone = 1 WHERE id = ?1", id);
  if (!r) return fail(r.error());
  return {};
}

// Whether the file at `path` is the one the action recorded: its size and time.
bool is_recorded_file(const TidyAction& action, const fs::path& path) {
  // Stricter than matches_recorded: a size or time that was not recorded makes this false, since a
  // match here can lead to a file being deleted.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && action.size &&
         static_cast<std::int64_t>(st.st_size) == *action.size && action.mtime &&
         static_cast<std::int64_t>(st.st_mtim.tv_sec) == *action.mtime;
}

// Whether two files hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(1 << 16);
  std::vector<char> by(1 << 16);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    // Files of different length show up as different counts. Two equal files of 100,000 bytes
    // compare 65,536 bytes, then 34,464, then reach a count of 0 with both streams at their end. A
    // count of 0 without end of file is a read error and does not count as equal.
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return x.eof() && y.eof();
    if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
  }
}

// Looks in every column that the query names for the path, in the text form that path_text gives.
Result<bool> memory_points_at(Store& store, const fs::path& path) {
  auto found = store.conn().query_int(
      "SELECT EXISTS(SELECT 1 FROM events WHERE file_path = ?1 OR screenshot = ?1) OR "
      "EXISTS(SELECT 1 FROM file_info WHERE path = ?1)",
      path_text(path));
  if (!found) return fail(found.error());
  return found->value_or(0) != 0;
}

// A move across file systems that was cut short (the program killed or the computer off
// midway) left the original in its place, and maybe a copy: a partial one under its hidden
// name, or a whole one under the new name when the original was not removed yet. Undoing it
// removes only what the move made. None when the move is not one of these.
Result<std::optional<UndoOutcome>> undo_unfinished_move(Store& store, const TidyAction& action,
                                                        const fs::path& current,
                                                        const fs::path& old_path) {
  // An original still in place with its recorded size and time is the sign of a move that did not
  // finish. Otherwise the empty answer sends undo_move on to the ordinary way back.
  if (!is_recorded_file(action, old_path)) return std::optional<UndoOutcome>();
  const bool copy_there = exists_here(current);
  if (copy_there) {
    // The copy is about to be deleted, so matching size and time are not enough: the bytes must
    // match the original too.
    if (!is_recorded_file(action, current) || !same_content(current, old_path))
      return std::optional<UndoOutcome>();
  }
  auto savepoint = Savepoint::begin(store.conn());
  if (!savepoint) return fail(savepoint.error());
  if (copy_there) {
    // Whatever the memory already knew under the new name follows the file back.
    auto pointed = memory_points_at(store, current);
    if (!pointed) return fail(pointed.error());
    if (*pointed) {
      if (auto r = rewrite_moved_path(store, current, old_path, Json{{"tidy", nullptr}}); !r)
        return fail(r.error());
    }
  }
  // The database work comes before the unlink, so a failure there leaves both files untouched, and
  // a failed unlink returns before the release.
  if (auto r = mark_undone(store, action.id); !r) return fail(r.error());
  // A copy that is already gone is the state wanted here, so ENOENT is not an error.
  if (copy_there && ::unlink(current.c_str()) != 0 && errno != ENOENT)
    return fail("could not remove the copy: " + std::string(std::strerror(errno)));
  ::unlink(partial_copy_path(current).c_str());
  if (auto kept = savepoint->release(); !kept)
    return fail("could not record the undo", kept.error());
  return std::optional<UndoOutcome>(UndoOutcome::done(1));
}

Result<UndoOutcome> undo_move(Store& store, const TidyAction& action, bool force,
                              const std::string& name) {
  if (!action.new_path) return fail("no new path recorded");
  const fs::path current = path_from_text(*action.new_path);
  const fs::path old_path = path_from_text(action.old_path);
  // This has to come first: with the original still in place, the steps below would find its name
  // taken and bring the copy back beside it under another name.
  auto unfinished = undo_unfinished_move(store, action, current, old_path);
  if (!unfinished) return fail(unfinished.error());
  if (*unfinished) return **unfinished;
  if (!exists_following_links(current)) return UndoOutcome::missing(name);
  const std::uint64_t size = vellumark::file_size(current);
  // Without force, a row that lacks its size or time also answers Changed, because nothing proves
  // that the file is the same.
  if (!force && (!action.size || static_cast<std::int64_t>(size) != *action.size || !action.mtime ||
                 file_mtime_secs(current) != *action.mtime))
    return UndoOutcome::changed(name);

  if (!old_path.has_parent_path()) return fail("no folder");
  const fs::path folder = old_path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return fail("could not create the folder " + file_name_text(folder) + ": " + ec.message());
  // The old name may have been taken since, so the target can differ from old_path, and the paths
  // in the database are rewritten to the target.
  auto free_name = unique_name_in(folder, old_path.filename().native());
  if (!free_name) return fail(free_name.error());
  const fs::path target = folder / *free_name;

  auto savepoint = Savepoint::begin(store.conn());
  if (!savepoint) return fail(savepoint.error());
  // The rows change before the file moves, so a database error leaves the file where it is, and a
  // failed move returns with the savepoint unreleased.
  if (auto r = rewrite_moved_path(store, current, target, Json{{"tidy", nullptr}}); !r)
    return fail(r.error());
  if (auto r = mark_undone(store, action.id); !r) return fail(r.error());
  if (auto moved = move_file(current, target, size); !moved) return fail(moved.error());
  if (auto kept = savepoint->release(); !kept) {
    // The rows still name the current path when the release fails, so the file goes back there. If
    // that fails as well, the message tells where the file lies.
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
  // A negative size is left out and so not compared; cast to unsigned, -1 would become a huge
  // number that no file matches.
  if (action.size && *action.size >= 0) trashed.size = static_cast<std::uint64_t>(*action.size);

  auto savepoint = Savepoint::begin(store.conn());
  if (!savepoint) return fail(savepoint.error());
  if (auto r = mark_undone(store, action.id); !r) return fail(r.error());
  // Every failure to restore reads as Missing, an occupied old place included; restore_from_trash
  // itself gives the reason.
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
  // Returns before any file is looked at, so a newer file at the recorded path is not touched by a
  // repeated undo.
  if ((*action)->undone) return UndoOutcome::done(0);

  const std::string name = file_name_text(path_from_text((*action)->old_path));
  const std::string& kind = (*action)->kind;
  if (kind == "move" || kind == "rename") return undo_move(store, **action, force, name);
  if (kind == "trash") return undo_trash(store, **action, trash, name);
  return fail("Unknown action " + kind);
}

Result<void> restore_from_trash(Trash& trash, const TrashedFile& file) {
  if (file_name_text(file.original).empty()) return fail("no file name");
  // The Trash is asked before the old place, so a file that is gone from the Trash is reported as
  // such even when its old place is taken.
  auto item = trash.find(file);
  if (!item) return fail(item.error());
  if (!*item) return fail("not in the Trash any more");
  // Checked before any folder is made or anything is moved; a dangling link at the old place also
  // counts as something there.
  if (exists_here(file.original)) return fail("something else is already at the original place");
  std::error_code ec;
  fs::create_directories(file.original.parent_path(), ec);  // a failure shows in the move
  return trash.restore(**item, file.original);
}

}  // namespace vellumark
