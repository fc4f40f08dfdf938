/*
 * Builds the JSON reply of a job: each path goes through path_text, and no outputs still give an
 * empty array.
 */
#include "desktop/commands/tools/tool_context.h"

#include "core/base/path_text.h"

namespace vellumark::app {

OrderedJson to_json(const ToolOutcome& outcome) {
  OrderedJson outputs = OrderedJson::array();
  for (const auto& path : outcome.outputs) outputs.push_back(path_text(path));
  OrderedJson out = OrderedJson::object();
  out["outputs"] = std::move(outputs);
  out["message"] = outcome.message;
  return out;
}

}  // namespace vellumark::app
