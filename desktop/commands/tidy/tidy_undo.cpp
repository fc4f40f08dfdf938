/*
 * Answers the history's commands by passing them to the store's tidy functions under the engine's
 * mutex. An undo takes a whole group or one action, and the group wins when both are given.
 * Undoing and hiding mark the cached count stale before they change anything, so it is stale even
 * when they fail halfway.
 */
#include "desktop/commands/tidy/tidy_undo.h"

#include <vector>

#include "core/store/store.h"
#include "core/tidy/actions.h"
#include "core/tidy/history.h"
#include "core/tidy/suggestions.h"
#include "core/tidy/undo.h"
#include "desktop/commands/tidy/tidy_suggestions.h"

namespace vellumark::app {
namespace {

constexpr std::int64_t kHistoryGroups = 50;

Result<UndoOutcome> undo_group(Store& store, Trash& trash, const std::string& group, bool force) {
  auto ids = open_tidy_actions(store, group);
  if (!ids) return fail(ids.error());
  std::uint64_t restored = 0;
  for (std::int64_t id : *ids) {
    auto outcome = undo_tidy_action(store, id, force, trash);
    if (!outcome) return fail(outcome.error());
    // The files already restored stay restored, though the reply does not count them. A second
    // call with force goes on with the actions still open.
    if (outcome->kind == UndoOutcome::Kind::Changed) return *outcome;
    restored += outcome->restored;  // a Missing file adds nothing and stays open
  }
  return UndoOutcome::done(restored);
}

}  // namespace

Result<OrderedJson> tidy_undo(AppState& state, const AppHandle& app,
                              std::optional<std::string> group,
                              std::optional<std::int64_t> action_id, std::optional<bool> force) {
  Trash* trash = app.platform->trash;
  if (!trash) return fail("The Trash is not available.");
  auto engine = state.engine->lock();
  Store& store = engine->store();
  reset_tidy_count(store);
  // Stays the answer when neither a group nor an action is given.
  Result<UndoOutcome> outcome = fail("Nothing to undo.");
  if (group)
    outcome = undo_group(store, *trash, *group, force.value_or(false));
  else if (action_id)
    outcome = undo_tidy_action(store, *action_id, force.value_or(false), *trash);
  if (!outcome) return fail(outcome.error());
  return to_json(*outcome);
}

Result<OrderedJson> tidy_history(AppState& state) {
  // Declared outside the block so that the mutex is free again while the JSON is built.
  Result<std::vector<TidyHistoryEntry>> entries;
  {
    auto engine = state.engine->lock();
    // Qualified, because the plain name would find the command itself.
    entries = vellumark::tidy_history(engine->store(), kHistoryGroups);
  }
  if (!entries) return fail(entries.error());
  OrderedJson reply = OrderedJson::array();
  for (const auto& entry : *entries) reply.push_back(to_json(entry));
  return reply;
}

Result<void> tidy_hide(AppState& state, std::string kind, std::string key) {
  auto engine = state.engine->lock();
  reset_tidy_count(engine->store());
  return hide_tidy_suggestion(engine->store(), kind, key);
}

void add_tidy_undo_commands(CommandTable& table) {
  Command undo = command("tidy_undo", Mode::background, &tidy_undo, {"group", "actionId", "force"});
  undo.on_blocking_pool = true;
  table.add(std::move(undo));
  table.add(command("tidy_history", Mode::immediate, &tidy_history));
  table.add(command("tidy_hide", Mode::immediate, &tidy_hide, {"kind", "key"}));
}

}  // namespace vellumark::app
