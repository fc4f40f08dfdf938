#pragma once
// The one process-wide logger. Each module logs under its own target, such as
// "vellumark_core::upgrade"; every target shares one sink on standard error.
//
// The filter comes from the environment variable VELLUMARK_LOG: a default level
// ("info" when unset), optionally followed by per-target levels, e.g.
// "warn,vellumark_core::store=debug". Never log a secret, a key or copied text.

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace vellumark {

// The logger of one target; created on first use, thread-safe.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Re-reads the filter from a text of the form above (the start-up reads VELLUMARK_LOG).
void set_log_filter(std::string_view filter);

}  // namespace vellumark
