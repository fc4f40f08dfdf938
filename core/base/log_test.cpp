#include "core/base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/base/log_filter.h"

namespace vellumark {
namespace {

using spdlog::level::level_enum;
namespace level = spdlog::level;

// A filter is read part by part: what cannot be read is reported and left out, the rest
// applies, and a target's level reaches its sub-targets.
TEST(LogFilter, ReadsWhatItCanAndATargetCoversItsSubTargets) {
  struct Case {
    const char* filter;
    const char* target;
    level_enum level;
    std::size_t problems;
  };
  const Case cases[] = {
      {"", "vellumark_app", level::info, 0},
      {"warn", "vellumark_app", level::warn, 0},
      {"WARNING", "vellumark_app", level::warn, 0},
      {"warn,vellumark_app=debug", "vellumark_app", level::debug, 0},
      {"warn,vellumark_app=debug", "vellumark_app::worker", level::debug, 0},
      {"warn,vellumark_app=debug", "vellumark_application", level::warn, 0},
      {"warn,vellumark_app=debug", "vellumark_core::store", level::warn, 0},
      {"vellumark_app=debug,vellumark_app::worker=error", "vellumark_app::worker", level::err, 0},
      {"vellumark_app=debug,vellumark_app::worker=error", "vellumark_app::worker::x", level::err,
       0},
      {"vellumark_app=debug,vellumark_app::worker=error", "vellumark_app::state", level::debug, 0},
      // An unknown level used to turn every line off.
      {"loud", "vellumark_app", level::info, 1},
      {"debug,vellumark_app=loud", "vellumark_app", level::debug, 1},
      {"debug, vellumark_app = error ,=warn", "vellumark_app", level::err, 1},
      {"error,,", "vellumark_core", level::err, 0},
  };
  for (const Case& c : cases) {
    const LogFilter f = parse_log_filter(c.filter);
    EXPECT_EQ(f.level_for(c.target), c.level) << c.filter << " for " << c.target;
    EXPECT_EQ(f.problems.size(), c.problems) << c.filter;
  }
}

// A line's stamp ends in Z: it is the UTC time, whatever the local zone.
TEST(Log, StampsLinesInUtc) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "Asia/Kolkata", 1);  // +05:30: neither the hour nor the minute is UTC's
  ::tzset();
  ::testing::internal::CaptureStderr();
  logger("vellumark_log_test")->warn("a line");
  const std::string line = ::testing::internal::GetCapturedStderr();
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();

  std::tm stamp{};
  ASSERT_NE(::strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S", &stamp), nullptr) << line;
  const auto logged = std::chrono::system_clock::from_time_t(::timegm(&stamp));
  const auto off = std::chrono::abs(logged - std::chrono::system_clock::now());
  EXPECT_LT(off, std::chrono::seconds(30)) << line;
  EXPECT_NE(line.find("Z "), std::string::npos) << line;
}

}  // namespace
}  // namespace vellumark
