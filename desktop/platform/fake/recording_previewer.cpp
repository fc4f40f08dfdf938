/*
 * Records the path first, then returns fail_with as an error, or success when unset.
 */
#include "desktop/platform/fake/recording_previewer.h"

namespace vellumark::app {

Result<void> RecordingPreviewer::preview(const std::filesystem::path& path) {
  record("preview " + path.string());
  if (fail_with) return fail(*fail_with);
  return {};
}

}  // namespace vellumark::app
