/*
 * Builds the two JSON replies the quick-search page shows: the answer to a typed query and the
 * home lists. quick_query gathers its inputs first, then runs quick_answer under a reading lock
 * and turns the reply into JSON once the lock is gone. quick_home makes all its reads under one
 * hold of the engine's mutex. A failed read becomes the call's error, never a partial reply.
 */
#include "desktop/commands/quick/quick_query.h"

#include <vector>

#include "core/quick/quick_recent.h"
#include "core/text/due.h"
#include "desktop/state/event_platform.h"

namespace vellumark::app {

namespace {

OrderedJson item_json(const TopHit& hit) {
  OrderedJson item = OrderedJson::object();
  item["id"] = hit.id;
  item["kind"] = hit.kind;
  item["name"] = hit.name;
  item["keywords"] = hit.keywords;
  item["target"] = hit.target;
  return item;
}

// An empty list is written as [], not null, because the array is made before the loop.
template <class T>
OrderedJson array_of(const std::vector<T>& values) {
  OrderedJson out = OrderedJson::array();
  for (const auto& v : values) out.push_back(to_json(v));
  return out;
}

}  // namespace

// Starts from the core's own JSON and replaces only "top_hits", nesting each hit's fields under
// "item" with the score beside it.
OrderedJson quick_reply_json(const QuickReply& reply) {
  OrderedJson out = to_json(reply);
  OrderedJson hits = OrderedJson::array();
  for (const TopHit& hit : reply.top_hits) {
    OrderedJson h = OrderedJson::object();
    h["item"] = item_json(hit);
    h["score"] = hit.score;
    hits.push_back(std::move(h));
  }
  out["top_hits"] = std::move(hits);  // in place: the members keep their order
  return out;
}

Result<OrderedJson> quick_query(QuickState& quick, AppState& state, const AppHandle& app,
                                std::string query, std::optional<bool> no_time,
                                std::optional<bool> no_source) {
  // The lock is a temporary that ends with this statement, so the items must be copied, not
  // referred to.
  const std::vector<QuickItem> items = quick.apps.lock()->items;
  // Sharing ownership keeps this version alive and unchanged even if a pick publishes a newer one
  // while the answer is being made.
  const std::shared_ptr<const Learned> learned = *learned_picks(quick, app);
  const LocalNow now = local_now(*app.platform->clock);
  // A switch the page leaves out counts as off.
  const QuickSwitches switches{no_time.value_or(false), no_source.value_or(false)};
  Result<QuickReply> reply;
  {
    // quick_answer only reads: it goes on beside a compaction's merge.
    auto e = lock_reading(*state.engine);
    reply = quick_answer(e->store(), e->embedder(), query, now, items, *learned, switches);
  }
  if (!reply) return std::unexpected(std::move(reply.error()));
  return quick_reply_json(*reply);
}

// "Today" is taken from the local clock once, before the lock, and bounds the coming dates.
Result<OrderedJson> quick_home(AppState& state, const AppHandle& app) {
  const LocalNow now = local_now(*app.platform->clock);
  OrderedJson out = OrderedJson::object();
  {
    // One hold covers all four reads, so no other holder of this mutex can change the store
    // between two of the lists.
    auto e = state.engine->lock();
    Store& store = e->store();
    auto recent = quick_recent(store, QuickKind::files, 6);
    if (!recent) return std::unexpected(std::move(recent.error()));
    auto downloads = recent_of_source(store, SourceType::download, 3);
    if (!downloads) return std::unexpected(std::move(downloads.error()));
    auto screenshots = recent_of_source(store, SourceType::screenshot, 4);
    if (!screenshots) return std::unexpected(std::move(screenshots.error()));
    auto coming = upcoming_dates(store, now.today(), 2);
    if (!coming) return std::unexpected(std::move(coming.error()));
    out["recent"] = array_of(*recent);
    out["downloads"] = array_of(*downloads);
    out["screenshots"] = array_of(*screenshots);
    out["coming_up"] = array_of(*coming);
  }
  out["platform"] = std::string(to_string(event_platform()));
  return out;
}

// The names are the page's keys, given in the order of the function's own parameters: "noTime"
// fills no_time and "noSource" fills no_source. Reordering one side means reordering the other.
void add_quick_query_commands(CommandTable& table) {
  table.add(
      command("quick_query", Mode::background, &quick_query, {"query", "noTime", "noSource"}));
  table.add(command("quick_home", Mode::background, &quick_home));
}

}  // namespace vellumark::app
