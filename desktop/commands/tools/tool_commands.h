#pragma once
// The tool commands of the pages: running a tool job (with its progress and its stop), the
// PDFs' page counts and locks, the blur finder, and the open and save dialogs. Every one of
// them works on the blocking pool and takes no lock.

#include <string_view>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/dispatcher/command.h"
#include "desktop/commands/tools/tool_job.h"

namespace vellumark::app {

// A job as the page sends it: decoded by tool_job_from_json, whose reason is the rejection's.
template <>
struct ArgCodec<ToolJob> {
  static constexpr std::string_view type = "ToolJob";
  static Result<ToolJob> read(const Json& value) { return tool_job_from_json(value); }
};

// tool_run, tool_cancel, tool_pdf_info, tool_blur_find, pick_files and save_png, in place of
// their placeholders.
void add_tool_commands(CommandTable& table);

}  // namespace vellumark::app
