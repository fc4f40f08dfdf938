/*
 * Records each move or restore before handing it to FolderTrash, so failed attempts are listed
 * too.
 */
#include "desktop/platform/fake/fake_trash.h"

namespace vellumark::app {

Result<void> FakeTrash::move_to_trash(const std::filesystem::path& file) {
  record("trash " + file.string());
  // A refused file is not moved. restore ignores this text.
  if (refuse_with) return fail(*refuse_with);
  return FolderTrash::move_to_trash(file);
}

Result<void> FakeTrash::restore(const TrashItem& item, const std::filesystem::path& to) {
  record("restore " + to.string());
  return FolderTrash::restore(item, to);
}

}  // namespace vellumark::app
