#pragma once
// Forgetting: one event, one activity thread with its events, a period, everything of one
// application or one web domain (its subdomains included), or the whole memory. Immediate;
// each holds the engine's mutex for its deletion and the compaction that follows (the
// deletion of one event and the whole wipe compact differently: not at all, and by
// themselves). Each answers the number of events removed; `delete_all` answers null.

#include <cstdint>
#include <string>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

Result<std::uint64_t> delete_event(AppState& state, std::int64_t id);
Result<std::uint64_t> delete_thread(AppState& state, std::int64_t id);
Result<std::uint64_t> delete_range(AppState& state, const AppHandle& app, std::int64_t start_ms,
                                   std::int64_t end_ms);
Result<std::uint64_t> delete_app(AppState& state, std::string app_key);
Result<std::uint64_t> delete_domain(AppState& state, std::string domain);
Result<void> delete_everything(AppState& state);

void add_deletion_commands(CommandTable& table);

}  // namespace vellumark::app
