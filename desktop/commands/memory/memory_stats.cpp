#include "desktop/commands/memory/memory_stats.h"

#include <filesystem>
#include <system_error>

#include "core/store/memory_figures.h"
#include "desktop/commands/dispatcher/moment.h"

namespace vellumark::app {
namespace {

// What the memory takes on disk: every file in its data folder, the store with its log and
// the pictures (thumbnails, copied pictures) alike. Links are not followed, and what cannot
// be read counts as nothing.
std::uintmax_t memory_bytes(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  std::uintmax_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(data_dir, fs::directory_options::skip_permission_denied,
                                      ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const std::uintmax_t size = it->file_size(entry_ec);
    if (!entry_ec) total += size;
  }
  return total;
}

}  // namespace

Result<OrderedJson> memory_sources(AppState& state) {
  OrderedJson apps = OrderedJson::array();
  OrderedJson domains = OrderedJson::array();
  {
    auto engine = state.engine->lock();
    auto by_app = most_recorded_apps(engine->store(), kListedApps);
    if (!by_app) return fail(by_app.error());
    for (auto& a : *by_app)
      apps.push_back(OrderedJson::array({std::move(a.key), std::move(a.name), a.events}));
    auto by_domain = most_recorded_domains(engine->store(), kListedDomains);
    if (!by_domain) return fail(by_domain.error());
    for (auto& d : *by_domain)
      domains.push_back(OrderedJson::array({std::move(d.domain), d.events}));
  }
  OrderedJson out;
  out["apps"] = std::move(apps);
  out["domains"] = std::move(domains);
  return out;
}

Result<OrderedJson> stats(AppState& state, const AppHandle& app) {
  Result<MemoryTotals> totals = MemoryTotals{};
  {
    auto engine = state.engine->lock();
    totals = memory_totals(engine->store());
  }
  if (!totals) return fail(totals.error());
  OrderedJson out;
  out["events"] = totals->events;
  out["threads"] = totals->threads;
  out["screenshots"] = totals->screenshots;
  out["web_pages"] = totals->web_pages;
  out["files"] = totals->files;
  // The platform's clock, not the system's: the one every command reads for "now".
  out["first_event"] =
      totals->first_ms
          ? OrderedJson(format_rfc3339(moment_from_ms(*totals->first_ms, *app.platform->clock)))
          : OrderedJson(nullptr);
  // Counted outside the engine's mutex: the pictures may be many files.
  out["db_bytes"] = static_cast<std::uint64_t>(memory_bytes(state.data_dir));
  // The compaction after a deletion is still giving the space back.
  out["freeing_space"] = state.compaction->busy();
  return out;
}

void add_memory_stats_commands(CommandTable& table) {
  table.add(command("memory_sources", Mode::immediate, &memory_sources));
  table.add(command("stats", Mode::immediate, &stats));
}

}  // namespace vellumark::app
