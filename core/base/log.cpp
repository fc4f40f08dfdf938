/*
 * Hands out named loggers that share one standard error sink, with levels set by a text filter.
 * The filter text is parsed into a default level and per-target levels; a logger gets its level
 * from them when it is created, and again whenever a new filter is applied. The loggers and the
 * filter live in one registry behind a mutex. A once-flag settles where the first filter comes
 * from: the environment, if a logger is asked for first, or the text given to set_log_filter.
 */
#include "core/base/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/log_filter.h"

namespace vellumark {
namespace {

// `mutex` guards `loggers` and `filter`. The sink is of spdlog's _mt kind and does its own
// locking, so logging a line does not need this mutex.
struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  LogFilter filter;
};

// A blank text gives an empty view; past that check a last non-blank character surely exists. For
// " error ", first is 1 and the last is 5, so the length is 5 - 1 + 1 = 5.
std::string_view trimmed(std::string_view s) {
  const char* space = " \t\r\n";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The level a name stands for (spdlog's names, "warning" and "error" too, in any case).
std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  std::string lower(name);
  // std::tolower is undefined for negative values, which a plain char above 0x7F may have, hence
  // the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, spdlog::level::level_enum, std::less<>> levels{
      {"trace", spdlog::level::trace},  {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},    {"warn", spdlog::level::warn},
      {"warning", spdlog::level::warn}, {"err", spdlog::level::err},
      {"error", spdlog::level::err},    {"critical", spdlog::level::critical},
      {"off", spdlog::level::off},
  };
  auto it = levels.find(lower);
  if (it == levels.end()) return std::nullopt;
  return it->second;
}

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: loggers may be used during static teardown
    // The stamp says Z, so it is written in UTC; the sink's own pattern would write it in
    // the local zone (an hour off in Berlin, under the same Z).
    reg->sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc));
    return reg;
  }();
  return *r;
}

// The caller must hold r.mutex. The old filter is replaced whole, so no target level from it
// survives, and loggers already handed out change level too.
void apply_filter_locked(Registry& r, std::string_view text) {
  r.filter = parse_log_filter(text);
  // Printed directly: going through logger() here would try to lock the mutex the caller already
  // holds.
  for (const std::string& problem : r.filter.problems)
    std::fprintf(stderr, "VELLUMARK_LOG: %s\n", problem.c_str());
  for (auto& [name, log] : r.loggers) log->set_level(r.filter.level_for(name));
}

std::once_flag env_once;

}  // namespace

// "vellumark_app::worker::x" is looked up as itself, then as "vellumark_app::worker", then as
// "vellumark_app", before the default applies. Cutting at "::" alone keeps "vellumark_app" from
// covering "vellumark_application".
spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  // The longest named target that is the target itself or one of its ancestors.
  for (std::string_view t = target;;) {
    if (auto it = target_levels.find(t); it != target_levels.end()) return it->second;
    const auto sep = t.rfind("::");
    if (sep == std::string_view::npos) return default_level;
    t = t.substr(0, sep);
  }
}

LogFilter parse_log_filter(std::string_view filter) {
  LogFilter out;
  std::size_t pos = 0;
  // `<=` lets the loop meet the empty part after a trailing comma; substr at pos == size() is
  // valid and gives an empty view. Empty parts are skipped without a problem, so "error,," just
  // sets the default.
  while (pos <= filter.size()) {
    const std::size_t comma = filter.find(',', pos);
    const std::string_view item =
        trimmed(filter.substr(pos, comma == std::string_view::npos ? filter.npos : comma - pos));
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      const std::string_view target =
          eq == std::string_view::npos ? "" : trimmed(item.substr(0, eq));
      const std::string_view name =
          eq == std::string_view::npos ? item : trimmed(item.substr(eq + 1));
      const auto level = level_named(name);
      // The level is checked before the target, so a part with both wrong is reported once, for
      // its level. When a default or a target is given twice, the later part wins.
      if (!level) {
        out.problems.push_back("\"" + std::string(item) + "\" names no log level; left out");
      } else if (eq == std::string_view::npos) {
        out.default_level = *level;
      } else if (target.empty()) {
        out.problems.push_back("\"" + std::string(item) + "\" names no target; left out");
      } else {
        out.target_levels[std::string(target)] = *level;
      }
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  // This runs before the lock below because the lambda takes the same mutex itself. It also comes
  // before the logger is created, so the first one already gets the environment's level.
  std::call_once(env_once, [&] {
    if (const char* env = std::getenv("VELLUMARK_LOG")) {
      std::lock_guard lock(r.mutex);
      apply_filter_locked(r, env);
    }
  });
  std::lock_guard lock(r.mutex);
  // Lookup and insertion happen under one lock, so two threads asking for the same target get the
  // same logger.
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto log = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  log->set_level(r.filter.level_for(target));
  r.loggers.emplace(std::string(target), log);
  return log;
}

void set_log_filter(std::string_view filter) {
  // The filter given replaces the environment's, which is then never read (nor reported).
  std::call_once(env_once, [] {});
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  apply_filter_locked(r, filter);
}

}  // namespace vellumark
