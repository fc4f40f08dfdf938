#pragma once
// The Trash the Linux file managers use (the freedesktop.org Trash): the user's Trash in
// the data folder ($XDG_DATA_HOME/Trash) and the per-volume ones ($topdir/.Trash/$uid,
// $topdir/.Trash-$uid), each a "files" folder beside an "info" folder of ".trashinfo"
// records that hold the original path (Path=) and the moment of deletion (DeletionDate=).
//
// Trashing goes through GIO, so the file managers see the item as their own; GIO refuses
// system mounts (such as /dev/shm). GLib reads HOME and XDG_DATA_HOME once per process, at
// its first use. Use from one thread at a time.

#include <filesystem>
#include <optional>

#include "core/tidy/trash.h"

namespace vellumark::app {

class FreedesktopTrash : public Trash {
 public:
  Result<void> move_to_trash(const std::filesystem::path& file) override;
  // The item whose record names `file.original` as its path and whose file has the recorded
  // size and time; of several such items, the one deleted last.
  Result<std::optional<TrashItem>> find(const TrashedFile& file) override;
  // Moves the file back without replacing anything, then removes its record.
  Result<void> restore(const TrashItem& item, const std::filesystem::path& to) override;
};

}  // namespace vellumark::app
