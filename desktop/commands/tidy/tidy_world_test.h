#pragma once
// The world of the tidy command tests: the library world with the real freedesktop Trash
// of a temporary home. GLib reads HOME and XDG_DATA_HOME once, at its first use, so they
// point into a temporary folder before any test of the program runs: no test reaches the
// user's own Trash.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/testing/temp_dir.h"
#include "desktop/commands/library/library_world_test.h"
#include "desktop/platform/linux/freedesktop_trash.h"

namespace vellumark::app::testing {

struct TrashHome {
  vellumark::testing::TempDir dir;
  TrashHome() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  std::filesystem::path trash() const { return dir / "data" / "Trash"; }
};
inline const TrashHome kTrashHome;

class TidyWorld : public LibraryWorld {
 public:
  FreedesktopTrash real_trash;

  TidyWorld() { platform.trash = &real_trash; }

  // The file the Trash holds under this name, when it holds one.
  std::optional<std::string> trashed(const std::string& name) const {
    const auto file = kTrashHome.trash() / "files" / name;
    if (!std::filesystem::exists(file)) return std::nullopt;
    return vellumark::testing::read_file(file);
  }

  // One column of one undo row.
  std::string action_text(std::int64_t id, const std::string& column) {
    auto engine = this->engine();
    auto stmt =
        engine->store().conn().prepare("SELECT " + column + " FROM tidy_actions WHERE id = ?1");
    if (!stmt || !stmt->bind(1, id) || !stmt->step().value_or(false)) return "(no row)";
    return stmt->is_null(0) ? "(null)" : stmt->text(0);
  }
};

}  // namespace vellumark::app::testing
