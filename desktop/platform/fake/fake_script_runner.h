#pragma once
// A script runner for tests: answers each run with what the test's handler returns and
// records every run. Thread-safe.

#include <functional>
#include <mutex>
#include <vector>

#include "desktop/platform/script_runner.h"

namespace vellumark::app {

class FakeScriptRunner final : public ScriptRunner {
 public:
  struct Run {
    std::string script;
    std::vector<std::string> args;
    std::chrono::seconds timeout;
  };
  using Handler = std::function<std::optional<std::string>(const Run&)>;

  explicit FakeScriptRunner(Handler handler, bool available = true)
      : handler_(std::move(handler)), available_(available) {}

  bool available() override { return available_; }
  std::optional<std::string> run_jxa(std::string_view script, std::span<const std::string> args,
                                     std::chrono::seconds timeout) override;

  std::vector<Run> runs() const;

 private:
  Handler handler_;
  bool available_;
  mutable std::mutex mutex_;
  std::vector<Run> runs_;
};

}  // namespace vellumark::app
