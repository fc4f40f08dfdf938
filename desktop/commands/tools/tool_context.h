#pragma once
// What every tool job is given and what it gives back.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "desktop/commands/tools/job_control.h"
#include "desktop/commands/tools/picture_input.h"
#include "desktop/platform/text_recognizer.h"

namespace vellumark::app {

// The reply of a job that succeeds: the results written, in the order written, and one
// sentence for the user.
struct ToolOutcome {
  std::vector<std::filesystem::path> outputs;
  std::string message;
};

// {"outputs": [path texts], "message": text}.
OrderedJson to_json(const ToolOutcome& outcome);

// What a job may use besides its fields. The recogniser may be null (no words are read).
struct ToolContext {
  const TextRecognizer* recognizer = nullptr;
  OcrScratch scratch;
  JobControl control;
};

}  // namespace vellumark::app
