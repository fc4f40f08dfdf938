/*
 * Records each run and then returns what the test's handler answers for it.
 */
#include "desktop/platform/fake/fake_script_runner.h"

namespace vellumark::app {

std::optional<std::string> FakeScriptRunner::run_jxa(std::string_view script,
                                                     std::span<const std::string> args,
                                                     std::chrono::seconds timeout) {
  // Script and arguments arrive as views, so the record takes its own copies.
  Run run{std::string(script), std::vector<std::string>(args.begin(), args.end()), timeout};
  {
    std::lock_guard lock(mutex_);
    runs_.push_back(run);
  }
  // Called unlocked, so the handler may call runs(), which already includes this run. An empty
  // handler would throw std::bad_function_call.
  return handler_(run);
}

std::vector<FakeScriptRunner::Run> FakeScriptRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

}  // namespace vellumark::app
