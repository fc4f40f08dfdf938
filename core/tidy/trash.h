#pragma once
// The Trash: where Tidy puts files the user throws away, and where the undo finds them
// again.
//
// The Trash belongs to the platform, so this is an interface: FolderTrash below keeps a
// plain folder (the home folder's ".Trash"), and the desktop's platform layer gives the
// Trash the file managers use. Implementations are used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/error.h"

namespace vellumark {

// What a trash action recorded about the file, enough to know that file again.
struct TrashedFile {
  std::filesystem::path original;     // where the file was
  std::optional<std::uint64_t> size;  // bytes, when recorded
  std::optional<std::int64_t> mtime;  // whole seconds, when recorded
};

// One item in the Trash.
struct TrashItem {
  std::filesystem::path file;  // the trashed file itself
  std::filesystem::path info;  // the Trash's own record of it; empty when it keeps none
};

class Trash {
 public:
  virtual ~Trash() = default;

  // Puts the file into the Trash; fails with a readable reason.
  virtual Result<void> move_to_trash(const std::filesystem::path& file) = 0;

  // The item that holds exactly this file: trashed from `file.original`, with the recorded
  // size and modification time (following links; a value not recorded is not compared).
  // None when no item matches.
  virtual Result<std::optional<TrashItem>> find(const TrashedFile& file) = 0;

  // Moves the item back to `to` without replacing anything there, and forgets the Trash's
  // record of it.
  virtual Result<void> restore(const TrashItem& item, const std::filesystem::path& to) = 0;
};

// Whether a file matches what was recorded about it (size and time following links).
bool matches_recorded(const std::filesystem::path& file, const TrashedFile& recorded);

// A Trash that is one folder. A trashed file keeps its name, or takes the first free of
// "stem 2.ext", "stem 3.ext", ...; the undo looks for it under its name and the numbers 2
// to 5, and takes the first of those that matches what was recorded.
class FolderTrash : public Trash {
 public:
  explicit FolderTrash(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The home folder's ".Trash"; every operation fails with "no home folder" without one.
  static FolderTrash in_home(const std::optional<std::filesystem::path>& home);

  Result<void> move_to_trash(const std::filesystem::path& file) override;
  Result<std::optional<TrashItem>> find(const TrashedFile& file) override;
  Result<void> restore(const TrashItem& item, const std::filesystem::path& to) override;

 private:
  FolderTrash() = default;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace vellumark
