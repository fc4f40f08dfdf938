/*
 * Turns a requested stop into an error the job can return.
 */
#include "desktop/commands/tools/job_control.h"

namespace vellumark::app {

Result<void> JobControl::check() const {
  if (stop_asked()) return fail(std::string(kStoppedText));
  return {};
}

}  // namespace vellumark::app
