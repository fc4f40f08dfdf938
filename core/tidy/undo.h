#pragma once
// Undoing one Tidy action: a renamed or moved file goes back to its old folder, a trashed
// file comes back out of the Trash.
//
// Runs on the caller's thread with the engine's mutex held by the caller. An action is
// undone at most once; the row is marked undone in the same savepoint as the rewrite of the
// file's paths, and that savepoint is kept only when the file is back.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/tidy/trash.h"

namespace vellumark {

class Store;

struct UndoOutcome {
  enum class Kind { Done, Changed, Missing };
  Kind kind = Kind::Done;
  std::uint64_t restored = 0;  // Done: actions undone (0 or 1 for one action)
  std::string name;            // Changed, Missing: the file's old name

  static UndoOutcome done(std::uint64_t restored) { return {Kind::Done, restored, {}}; }
  static UndoOutcome changed(std::string name) { return {Kind::Changed, 0, std::move(name)}; }
  static UndoOutcome missing(std::string name) { return {Kind::Missing, 0, std::move(name)}; }
  bool operator==(const UndoOutcome&) const = default;
};

// {"Done": {"restored": n}}, {"Changed": {"name": ...}} or {"Missing": {"name": ...}}.
OrderedJson to_json(const UndoOutcome& outcome);

// Undoes the action with this id. Done with 0 for an action already undone. A move or
// rename answers Missing when its file is gone from where Tidy put it, and Changed when the
// file there has another size or time, unless `force`; otherwise the file returns to its
// old folder under a free name (the old name when nothing took it meanwhile). A trash
// action answers Missing unless exactly the trashed file is restored to its old path.
// Fails with "That action is not in the history", "no new path recorded", "no folder",
// "Unknown action {kind}", or a database or file-system error.
Result<UndoOutcome> undo_tidy_action(Store& store, std::int64_t action_id, bool force,
                                     Trash& trash);

// Brings the trashed file back to the path it had. Fails with "no file name", "not in the
// Trash any more", "something else is already at the original place" (nothing is moved),
// or the error of the Trash.
Result<void> restore_from_trash(Trash& trash, const TrashedFile& file);

}  // namespace vellumark
