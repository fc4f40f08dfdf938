#pragma once
// Running one tool job: its work chosen by its kind, with the job's context.

#include "core/base/error.h"
#include "desktop/commands/tools/tool_context.h"
#include "desktop/commands/tools/tool_job.h"

namespace vellumark::app {

// Runs the job to its end on the calling thread: its outcome, or the sentence of its
// failure. Results saved before a failure or a stop stay; the inputs are never changed.
Result<ToolOutcome> run_tool_job(const ToolJob& job, const ToolContext& context);

}  // namespace vellumark::app
