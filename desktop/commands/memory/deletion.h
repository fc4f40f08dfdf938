#pragma once
// Forgetting: one event, one activity thread with its events, a period, everything of one
// application or one web domain (its subdomains included), or the whole memory. Immediate.
// Each deletes in pieces, in short holds of the engine's mutex, and answers once the events
// are gone: the number of events removed; `delete_all` answers null. All but the deletion of
// one event then ask for the compaction, which gives the space back after the answer
// (desktop/state/compaction.h); its failure is logged, as no page waits for it.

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
