#include "desktop/commands/start/onboarding.h"

#include <optional>
#include <string>

#include "core/base/log.h"
#include "core/base/time.h"
#include "core/store/upgrade.h"
#include "desktop/commands/settings/permission_commands.h"
#include "desktop/platform/clock.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/windows.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {
namespace {

constexpr const char* kNoticeIds[] = {"copied_text_notes", "quick_search"};

Result<void> kv_set(AppState& state, std::string_view key, std::string_view value) {
  auto engine = state.engine->lock();
  return engine->store().kv_set(key, value);
}

// A failed read counts as an absent entry.
std::optional<std::string> kv_get(Engine& engine, std::string_view key) {
  auto value = engine.store().kv_get(key);
  if (!value) return std::nullopt;
  return *value;
}

std::string now_text(const AppHandle& app) {
  return format_rfc3339_offset(app.platform->clock->now_utc());
}

OrderedJson entries_json(const std::vector<Entry>& entries) {
  OrderedJson out = OrderedJson::array();
  for (const auto& e : entries) out.push_back(to_json(e));
  return out;
}

}  // namespace

Result<void> give_consent(AppState& state, const AppHandle& app) {
  if (auto ok = kv_set(state, "consent_given_at", now_text(app)); !ok) return ok;
  // The engine's mutex is free again: the capture state takes the collectors' and then it.
  apply_capture_state(app);
  return {};
}

Result<void> finish_onboarding(AppState& state, const AppHandle& app) {
  if (auto ok = kv_set(state, "onboarding_done", now_text(app)); !ok) return ok;
  for (const char* id : kNoticeIds) (void)kv_set(state, std::string("notice_") + id, "seen");
  // The system may take its time to register the login item: the call does not wait.
  enable_launch_at_login(app);
  return {};
}

Result<void> set_shortcut_practice(AppState& state, bool on) {
  state.shortcut_practice.store(on, std::memory_order_relaxed);
  return {};
}

Result<void> dismiss_notice(AppState& state, std::string id) {
  return kv_set(state, "notice_" + id, "seen");
}

Result<void> close_hint_seen(AppState& state, bool forever) {
  auto engine = state.engine->lock();
  std::optional<std::string> stored;
  if (auto v = engine->store().kv_get("close_hints_shown"); v) stored = *v;
  const std::uint64_t next = forever ? 99 : std::uint64_t{close_hints_count(stored)} + 1;
  return engine->store().kv_set("close_hints_shown", std::to_string(next));
}

Result<void> ext_banner_later(AppState& state, const AppHandle& app) {
  return kv_set(state, "ext_banner_later_ms",
                std::to_string(to_ms(app.platform->clock->now_utc())));
}

Result<void> restart_hint_shown(AppState& state) {
  return kv_set(state, "browser_restart_hint", "done");
}

Result<void> close_window(AppState&, const AppHandle& app) {
  // Whichever window asked, it is the main window that closes or shows the hint.
  close_hint(app);
  return {};
}

OrderedJson whats_new(AppState& state) {
  std::optional<std::string> from;
  {
    auto engine = state.engine->lock();
    from = kv_get(*engine, "app:whatsnew_from");
  }
  if (!from || from->empty()) return OrderedJson::array();
  return entries_json(changelog_between(changelog(), *from, kCurrentVersion));
}

OrderedJson whats_new_all() {
  return entries_json(changelog());
}

Result<void> whats_new_dismiss(AppState& state) {
  (void)kv_set(state, "app:whatsnew_from", "");
  return {};
}

std::optional<std::string> update_notes(AppState& state) {
  return state.update_notes.get();
}

std::optional<std::string> startup_notice(AppState& state) {
  std::optional<std::string> notice;
  {
    auto engine = state.engine->lock();
    notice = kv_get(*engine, "startup_notice");
    // Delivered once: the entry is emptied as it is read.
    if (notice) (void)engine->store().kv_set("startup_notice", "");
  }
  if (!notice || notice->empty()) return std::nullopt;
  return notice;
}

NoAnswer restart_to_update(AppState&, const AppHandle& app) {
  restart_app(app);
  return {};
}

void add_onboarding_commands(CommandTable& table) {
  constexpr Mode now = Mode::immediate;
  table.add(command("dismiss_notice", now, &dismiss_notice, {"id"}));
  table.add(command("set_shortcut_practice", now, &set_shortcut_practice, {"on"}));
  table.add(command("close_hint_seen", now, &close_hint_seen, {"forever"}));
  table.add(command("ext_banner_later", now, &ext_banner_later));
  table.add(command("restart_hint_shown", now, &restart_hint_shown));
  table.add(command("close_window", now, &close_window));
  table.add(command("give_consent", now, &give_consent));
  table.add(command("finish_onboarding", now, &finish_onboarding));
  table.add(command("whats_new", now, &whats_new));
  table.add(command("whats_new_all", now, &whats_new_all));
  table.add(command("whats_new_dismiss", now, &whats_new_dismiss));
  table.add(command("update_notes", now, &update_notes));
  table.add(command("startup_notice", now, &startup_notice));
  table.add(command("restart_to_update", now, &restart_to_update));
}

}  // namespace vellumark::app
