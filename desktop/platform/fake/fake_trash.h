#pragma once
// A Trash for tests that is one plain folder (FolderTrash), writes down each file it takes
// in or gives back (lines "trash <path>", "restore <path>", see CallRecorder) and refuses
// files on the test's word.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/tidy/trash.h"
#include "desktop/platform/fake/call_recorder.h"

namespace vellumark::app {

class FakeTrash : public FolderTrash, public CallRecorder {
 public:
  explicit FakeTrash(std::filesystem::path folder) : FolderTrash(std::move(folder)) {}

  Result<void> move_to_trash(const std::filesystem::path& file) override;
  Result<void> restore(const TrashItem& item, const std::filesystem::path& to) override;

  // Set by tests: moving into the Trash fails with this text (after being recorded).
  std::optional<std::string> refuse_with;
};

}  // namespace vellumark::app
