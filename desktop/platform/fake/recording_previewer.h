#pragma once
// A previewer that writes down what it was asked to show (lines "preview <path>", see
// CallRecorder) and answers what the test set.

#include <optional>
#include <string>

#include "desktop/platform/fake/call_recorder.h"
#include "desktop/platform/previewer.h"

namespace vellumark::app {

class RecordingPreviewer : public Previewer, public CallRecorder {
 public:
  Result<void> preview(const std::filesystem::path& path) override;

  // Set by tests: every call fails with this text (after being recorded).
  std::optional<std::string> fail_with;
};

}  // namespace vellumark::app
