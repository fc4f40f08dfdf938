#pragma once
// The lines that one logger target writes while the object lives, for tests of failures that
// are told only in the log. Make it before the work starts logging and read it once the work
// is done: the logger's sinks are not changed while something logs.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::testing {

class LogLines {
 public:
  explicit LogLines(std::string_view target);
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The messages written so far (without stamp, level or target), oldest first; the last
  // thousand at most.
  std::vector<std::string> lines() const;

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace vellumark::testing
