#pragma once
// Sets (or removes) one environment variable for the life of the object and puts back what
// was there before. Not thread-safe: use it where no other thread reads the environment.

#include <stdlib.h>

#include <optional>
#include <string>

namespace vellumark::testing {

class ScopedEnv {
 public:
  // `value` none removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) saved_ = old;
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace vellumark::testing
