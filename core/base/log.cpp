#include "core/base/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace vellumark {
namespace {

struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum default_level = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> target_levels;

  spdlog::level::level_enum level_for(std::string_view target) const {
    auto it = target_levels.find(target);
    return it == target_levels.end() ? default_level : it->second;
  }
};

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: loggers may be used during static teardown
    reg->sink->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n: %v");
    return reg;
  }();
  return *r;
}

void apply_filter_locked(Registry& r, std::string_view filter) {
  r.default_level = spdlog::level::info;
  r.target_levels.clear();
  size_t pos = 0;
  while (pos <= filter.size()) {
    size_t comma = filter.find(',', pos);
    std::string_view item =
        filter.substr(pos, comma == std::string_view::npos ? filter.npos : comma - pos);
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        r.default_level = spdlog::level::from_str(std::string(item));
      } else {
        r.target_levels[std::string(item.substr(0, eq))] =
            spdlog::level::from_str(std::string(item.substr(eq + 1)));
      }
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  for (auto& [name, log] : r.loggers) log->set_level(r.level_for(name));
}

std::once_flag env_once;

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::call_once(env_once, [&] {
    if (const char* env = std::getenv("VELLUMARK_LOG")) {
      std::lock_guard lock(r.mutex);
      apply_filter_locked(r, env);
    }
  });
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto log = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  log->set_level(r.level_for(target));
  r.loggers.emplace(std::string(target), log);
  return log;
}

void set_log_filter(std::string_view filter) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  apply_filter_locked(r, filter);
}

}  // namespace vellumark
