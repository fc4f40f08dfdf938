#include "desktop/commands/memory_stats.h"

#include <filesystem>
#include <system_error>

#include "core/base/sqlite.h"
#include "desktop/commands/moment.h"

namespace vellumark::app {
namespace {

// One count: a query that gives one integer row.
Result<std::int64_t> count(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("no row for " + std::string(sql));
  return stmt->checked_int64(0);
}

Result<std::string> text_column(const Statement& stmt, int column) {
  auto value = stmt.checked_optional_text(column);
  if (!value) return fail(value.error());
  if (!*value) return fail("a column that holds text is empty");
  return **value;
}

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
    Connection& conn = engine->store().conn();
    // The counts are those the store keeps per application and per domain: counted here,
    // a large memory took seconds. A name is the greatest of the key's names, one step in
    // the index of applications and their names.
    auto by_app = conn.prepare(
        "SELECT c.app_key, coalesce((SELECT max(e.app_name) FROM events e WHERE e.app_key = "
        "c.app_key), c.app_key), c.events FROM app_event_counts c ORDER BY c.events DESC LIMIT " +
        std::to_string(kListedApps));
    if (!by_app) return fail(by_app.error());
    for (;;) {
      auto row = by_app->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto key = text_column(*by_app, 0);
      if (!key) return fail(key.error());
      auto name = text_column(*by_app, 1);
      if (!name) return fail(name.error());
      auto n = by_app->checked_int64(2);
      if (!n) return fail(n.error());
      apps.push_back(OrderedJson::array({std::move(*key), std::move(*name), *n}));
    }
    auto by_domain =
        conn.prepare("SELECT domain, events FROM domain_event_counts ORDER BY events DESC LIMIT " +
                     std::to_string(kListedDomains));
    if (!by_domain) return fail(by_domain.error());
    for (;;) {
      auto row = by_domain->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto domain = text_column(*by_domain, 0);
      if (!domain) return fail(domain.error());
      auto n = by_domain->checked_int64(1);
      if (!n) return fail(n.error());
      domains.push_back(OrderedJson::array({std::move(*domain), *n}));
    }
  }
  OrderedJson out;
  out["apps"] = std::move(apps);
  out["domains"] = std::move(domains);
  return out;
}

Result<OrderedJson> stats(AppState& state, const AppHandle& app) {
  std::optional<std::int64_t> first_ms;
  std::int64_t counts[5] = {};
  {
    auto engine = state.engine->lock();
    Store& store = engine->store();
    Connection& conn = store.conn();
    auto first = conn.prepare("SELECT min(ts_start) FROM events");
    if (!first) return fail(first.error());
    if (auto row = first->step(); !row) return fail(row.error());
    auto oldest = first->checked_optional_int64(0);
    if (!oldest) return fail(oldest.error());
    first_ms = *oldest;

    // The events of each source are those the store keeps counted: counting them here read
    // a large memory's index of sources three times over.
    constexpr std::string_view kCounts[] = {
        "SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source != 'system'",
        "SELECT count(*) FROM threads",
        "SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source = 'screenshot'",
        "SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source = 'browser'",
        "SELECT coalesce(sum(events), 0) FROM source_event_counts WHERE source IN "
        "('file','document','download')",
    };
    for (std::size_t i = 0; i < std::size(kCounts); ++i) {
      auto n = count(conn, kCounts[i]);
      if (!n) return fail(n.error());
      counts[i] = *n;
    }
  }
  OrderedJson out;
  out["events"] = counts[0];
  out["threads"] = counts[1];
  out["screenshots"] = counts[2];
  out["web_pages"] = counts[3];
  out["files"] = counts[4];
  // The platform's clock, not the system's: the one every command reads for "now".
  out["first_event"] =
      first_ms ? OrderedJson(format_rfc3339(moment_from_ms(*first_ms, *app.platform->clock)))
               : OrderedJson(nullptr);
  // Counted outside the engine's mutex: the pictures may be many files.
  out["db_bytes"] = static_cast<std::uint64_t>(memory_bytes(state.data_dir));
  return out;
}

void add_memory_stats_commands(CommandTable& table) {
  table.add(command("memory_sources", Mode::immediate, &memory_sources));
  table.add(command("stats", Mode::immediate, &stats));
}

}  // namespace vellumark::app
