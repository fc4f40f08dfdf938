#pragma once
// The log filter of VELLUMARK_LOG, read part by part: a default level, optionally followed
// by per-target levels ("warn,vellumark_core::store=debug"). A target's level covers its
// sub-targets ("vellumark_app=debug" reaches "vellumark_app::worker"), the longest named
// target winning. Parts that cannot be read are reported on standard error (by
// set_log_filter, core/base/log.h) and the rest is used.

#include <spdlog/common.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

struct LogFilter {
  spdlog::level::level_enum default_level = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> target_levels;
  // The parts that could not be read, each with why.
  std::vector<std::string> problems;

  spdlog::level::level_enum level_for(std::string_view target) const;
};

LogFilter parse_log_filter(std::string_view filter);

}  // namespace vellumark
