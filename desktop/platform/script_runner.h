#pragma once
// Running short automation scripts (JavaScript for Automation) that talk to other
// applications, such as the notes application.
//
// Where the system has no script interpreter for other applications, `available` is false and
// every run gives none; callers treat that as "nothing learned this time".

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellumark::app {

class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;

  // Whether scripts can run on this system at all.
  virtual bool available() = 0;

  // Runs `script` with the first of `args` (callers pass none or one) as its argument and
  // returns everything it printed, untrimmed, when it exited normally with status 0 within
  // `timeout`. A script that cannot start, fails, is killed at the time-out or prints
  // something that is not UTF-8 gives none. Blocks the caller for at most about the
  // time-out; callable from any thread.
  virtual std::optional<std::string> run_jxa(std::string_view script,
                                             std::span<const std::string> args,
                                             std::chrono::seconds timeout) = 0;
};

}  // namespace vellumark::app
