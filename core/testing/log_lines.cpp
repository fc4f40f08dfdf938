#include "core/testing/log_lines.h"

#include <algorithm>

#include "core/base/log.h"

namespace vellumark::testing {

LogLines::LogLines(std::string_view target)
    : target_(target), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
  logger(target_)->sinks().push_back(sink_);
}

LogLines::~LogLines() {
  auto& sinks = logger(target_)->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<std::string> LogLines::lines() const {
  std::vector<std::string> out;
  for (const auto& message : sink_->last_raw())
    out.emplace_back(message.payload.data(), message.payload.size());
  return out;
}

}  // namespace vellumark::testing
