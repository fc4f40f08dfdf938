#include "desktop/commands/library/library_cards.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/library/source_name.h"
#include "core/text/due.h"
#include "desktop/commands/library/file_checks.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

struct TypeCardKind {
  const char* key;
  const char* title;
};
constexpr TypeCardKind kTypeCards[] = {
    {"invoices", "Invoices & receipts"}, {"contracts", "Contracts & forms"},
    {"screenshots", "Screenshots"},      {"media", "Photos & videos"},
    {"documents", "Documents"},          {"installers", "Installers"},
};

constexpr std::size_t kUpcomingLimit = 50;
constexpr std::size_t kRecentPerCard = 3;
constexpr std::size_t kSourceCards = 24;
constexpr std::int64_t kProjectCards = 24;

}  // namespace

// Aggregating every thread before keeping the latest 24 reads each thread's events (a whole
// memory of them); so the latest threads that have an event are found first, and only their
// events are counted. The cards are the same; threads that end at the same instant (which
// real threads do not) come newest id first.
const char* const kLatestProjectsStatement =
    "WITH latest AS (\n"
    "  SELECT t.id, t.title, t.end_ms FROM threads t\n"
    "  WHERE EXISTS (SELECT 1 FROM thread_events te JOIN events e ON e.id = te.event_id\n"
    "                WHERE te.thread_id = t.id)\n"
    "  ORDER BY t.end_ms DESC, t.id DESC LIMIT ?1)\n"
    "SELECT l.id, l.title, l.end_ms,\n"
    "       count(e.id),\n"
    "       sum(CASE WHEN e.source = 'browser' THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source IN ('file','download','document') THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source = 'screenshot' THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source IN ('note','clipboard') THEN 1 ELSE 0 END)\n"
    "  FROM latest l JOIN thread_events te ON te.thread_id = l.id\n"
    "  JOIN events e ON e.id = te.event_id\n"
    "  GROUP BY l.id ORDER BY l.end_ms DESC, l.id DESC";

OrderedJson lib_status(AppState& state, const AppHandle& app) {
  const Date today = local_now(*app.platform->clock).today();
  std::size_t upcoming = 0;
  bool enabled = false;
  {
    auto engine = state.engine->lock();
    if (auto dates = upcoming_dates(engine->store(), today, kUpcomingLimit))
      upcoming = dates->size();
    enabled = engine->settings().library_on;
  }
  OrderedJson reply = OrderedJson::object();
  reply["enabled"] = enabled;
  reply["upcoming"] = upcoming;
  return reply;
}

Result<OrderedJson> lib_type_cards(AppState& state) {
  OrderedJson cards = OrderedJson::array();
  auto engine = state.engine->lock();
  Connection& db = engine->store().conn();
  for (const auto& kind : kTypeCards) {
    auto count =
        db.query_int("SELECT count(*) FROM file_info WHERE category = ?1 AND size >= 0", kind.key);
    if (!count) return fail(count.error());
    auto stmt = db.prepare(
        "SELECT event_id, path FROM file_info WHERE category = ?1 ORDER BY mtime DESC LIMIT 8");
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind(1, kind.key); !b) return fail(b.error());
    OrderedJson recent = OrderedJson::array();
    while (recent.size() < kRecentPerCard) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto event_id = stmt->checked_int64(0);
      if (!event_id) return fail(event_id.error());
      std::string path = stmt->text(1);
      if (!can_stat(path_from_text(path))) continue;
      OrderedJson item = OrderedJson::object();
      item["event_id"] = *event_id;
      item["path"] = std::move(path);
      recent.push_back(std::move(item));
    }
    OrderedJson card = OrderedJson::object();
    card["key"] = kind.key;
    card["title"] = kind.title;
    card["count"] = count->value_or(0);
    card["recent"] = std::move(recent);
    cards.push_back(std::move(card));
  }
  return cards;
}

Result<OrderedJson> lib_source_cards(AppState& state) {
  struct Source {
    SourceName name;
    std::int64_t count = 0;
  };
  std::map<std::string, Source> by_key;
  {
    auto engine = state.engine->lock();
    auto stmt = engine->store().conn().prepare(
        "SELECT host, count(*) FROM file_info WHERE host IS NOT NULL AND host != '' GROUP BY host");
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto count = stmt->checked_int64(1);
      if (!count) return fail(count.error());
      SourceName name = host_source_name(stmt->text(0));
      auto [it, fresh] = by_key.try_emplace(name.key, Source{name, 0});
      it->second.count += *count;
    }
  }
  std::vector<Source> sources;
  sources.reserve(by_key.size());
  for (auto& [key, source] : by_key) sources.push_back(std::move(source));
  std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name.label < b.name.label;
  });
  OrderedJson cards = OrderedJson::array();
  for (std::size_t i = 0; i < sources.size() && i < kSourceCards; ++i) {
    OrderedJson card = OrderedJson::object();
    card["key"] = sources[i].name.key;
    card["label"] = sources[i].name.label;
    card["letter"] = sources[i].name.letter;
    card["count"] = sources[i].count;
    cards.push_back(std::move(card));
  }
  OrderedJson reply = OrderedJson::object();
  reply["cards"] = std::move(cards);
  reply["others"] = sources.size() > kSourceCards ? sources.size() - kSourceCards : 0;
  return reply;
}

Result<OrderedJson> lib_project_cards(AppState& state) {
  OrderedJson cards = OrderedJson::array();
  auto engine = state.engine->lock();
  auto stmt = engine->store().conn().prepare(kLatestProjectsStatement);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, kProjectCards); !b) return fail(b.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // The sums are null for a thread none of whose events has one of the sources.
    auto number = [&](int column) -> Result<std::int64_t> {
      auto value = stmt->checked_optional_int64(column);
      if (!value) return fail(value.error());
      return value->value_or(0);
    };
    auto id = number(0), last_ms = number(2), items = number(3), pages = number(4),
         files = number(5), screenshots = number(6), notes = number(7);
    for (const auto* n : {&id, &last_ms, &items, &pages, &files, &screenshots, &notes})
      if (!*n) return fail(n->error());
    OrderedJson card = OrderedJson::object();
    card["thread_id"] = *id;
    card["title"] = stmt->text(1);
    card["items"] = *items;
    card["last_ms"] = *last_ms;
    card["pages"] = *pages;
    card["files"] = *files;
    card["screenshots"] = *screenshots;
    card["notes"] = *notes;
    cards.push_back(std::move(card));
  }
  return cards;
}

void add_library_card_commands(CommandTable& table) {
  table.add(command("lib_status", Mode::immediate, &lib_status));
  table.add(command("lib_type_cards", Mode::immediate, &lib_type_cards));
  table.add(command("lib_source_cards", Mode::immediate, &lib_source_cards));
  table.add(command("lib_project_cards", Mode::immediate, &lib_project_cards));
}

}  // namespace vellumark::app
