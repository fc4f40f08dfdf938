/*
 * Builds the library's status and its cards by type, source and project as JSON, from queries made
 * under the engine's lock. The card commands pass a failed query on as their own error, while the
 * status falls back to zero upcoming dates. Type cards also ask the file system which recent files
 * still exist, and source cards are merged, ranked and cut in memory after the lock is released.
 */
#include "desktop/commands/library/library_cards.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/library/card_queries.h"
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
// The reply lists the cards in this order, and each key is also the category asked of the store.
constexpr TypeCardKind kTypeCards[] = {
    {"invoices", "Invoices & receipts"}, {"contracts", "Contracts & forms"},
    {"screenshots", "Screenshots"},      {"media", "Photos & videos"},
    {"documents", "Documents"},          {"installers", "Installers"},
};

// The status counts the list fetched with this limit, so its figure is the length of that list and
// not a separate total.
constexpr std::size_t kUpcomingLimit = 50;
constexpr std::size_t kRecentPerCard = 3;
// The latest files of a card looked at for the few that are still there.
constexpr int kLatestLooked = 8;
constexpr std::size_t kSourceCards = 24;
constexpr std::int64_t kProjectCards = 24;

}  // namespace

OrderedJson lib_status(AppState& state, const AppHandle& app) {
  const Date today = local_now(*app.platform->clock).today();
  std::size_t upcoming = 0;
  bool enabled = false;
  {
    auto engine = state.engine->lock();
    // A failed query leaves the count at zero, so the reply still says whether the library is on.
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
  // Held until the return, so the counts and file lists of all the cards come from one hold of the
  // engine; the file checks run under it too.
  auto engine = state.engine->lock();
  for (const auto& kind : kTypeCards) {
    auto count = category_file_count(engine->store(), kind.key);
    if (!count) return fail(count.error());
    auto files = latest_category_files(engine->store(), kind.key, kLatestLooked);
    if (!files) return fail(files.error());
    OrderedJson recent = OrderedJson::array();
    for (auto& file : *files) {
      // Files that are gone are passed over until three are found or the list ends. With the first
      // and third gone, the second, fourth and fifth are shown and the rest are not checked. The
      // card's count comes from its own query, so it can be above zero while this list is empty.
      if (recent.size() >= kRecentPerCard) break;
      if (!can_stat(path_from_text(file.path))) continue;
      OrderedJson item = OrderedJson::object();
      item["event_id"] = file.event_id;
      item["path"] = std::move(file.path);
      recent.push_back(std::move(item));
    }
    OrderedJson card = OrderedJson::object();
    card["key"] = kind.key;
    card["title"] = kind.title;
    card["count"] = *count;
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
    auto hosts = files_by_host(engine->store());
    if (!hosts) return fail(hosts.error());
    for (const HostFiles& host : *hosts) {
      SourceName name = host_source_name(host.host);
      // Hosts that share a key become one source, which keeps the name of the first host met. A
      // new entry starts at zero, so the addition below serves new and known keys alike: hosts of
      // 5 and 3 files under one key give 8.
      auto [it, fresh] = by_key.try_emplace(name.key, Source{name, 0});
      it->second.count += host.files;
    }
  }
  std::vector<Source> sources;
  sources.reserve(by_key.size());
  for (auto& [key, source] : by_key) sources.push_back(std::move(source));
  // Largest count first, then by label. Sources equal in both stay in the key order they had in
  // the map, so the cut after the first 24 falls the same way for the same data.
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
  // Counts the sources left without a card, not their files: 30 sources give 24 cards and 6
  // others. The sizes are unsigned, so subtracting without the comparison would wrap round when
  // there are fewer than 24.
  reply["others"] = sources.size() > kSourceCards ? sources.size() - kSourceCards : 0;
  return reply;
}

Result<OrderedJson> lib_project_cards(AppState& state) {
  OrderedJson cards = OrderedJson::array();
  auto engine = state.engine->lock();
  auto projects = latest_projects(engine->store(), kProjectCards);
  if (!projects) return fail(projects.error());
  for (auto& p : *projects) {
    OrderedJson card = OrderedJson::object();
    card["thread_id"] = p.thread_id;
    // The title is moved out because the project list is local and is not read again.
    card["title"] = std::move(p.title);
    card["items"] = p.items;
    card["last_ms"] = p.last_ms;
    card["pages"] = p.pages;
    card["files"] = p.files;
    card["screenshots"] = p.screenshots;
    card["notes"] = p.notes;
    cards.push_back(std::move(card));
  }
  return cards;
}

// The status returns plain JSON and has no error to give; the other three return a Result that can
// carry the store's error.
void add_library_card_commands(CommandTable& table) {
  table.add(command("lib_status", Mode::immediate, &lib_status));
  table.add(command("lib_type_cards", Mode::immediate, &lib_type_cards));
  table.add(command("lib_source_cards", Mode::immediate, &lib_source_cards));
  table.add(command("lib_project_cards", Mode::immediate, &lib_project_cards));
}

}  // namespace vellumark::app
