#include "desktop/commands/tidy/tidy_suggestions.h"

#include <chrono>
#include <string>
#include <vector>

#include "core/base/decimal.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/installed_apps.h"

namespace vellumark::app {
namespace {

constexpr std::string_view kCountKey = "lib:tidy_count";
constexpr std::int64_t kFreshSeconds = 1800;

std::int64_t unix_secs(DateTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool tidy_on(AppState& state) {
  auto engine = state.engine->lock();
  return engine->settings().tidy_on;
}

}  // namespace

TidyScope tidy_scope(AppState& state, const AppHandle& app) {
  UserFolders& folders = *app.platform->folders;
  const DefaultFolders defaults = folders.default_folders();
  const TidyFolders known{defaults.downloads, defaults.desktop, defaults.documents,
                          folders.home_folder(), state.data_dir};
  auto engine = state.engine->lock();
  return vellumark::tidy_scope(known, engine->settings());
}

FileGuards tidy_guards(const AppHandle& app) {
  UserFolders* folders = app.platform->folders;
  return FileGuards{[folders](const std::filesystem::path& p) { return folders->is_cloud_only(p); },
                    [](const std::filesystem::path&) { return false; }};
}

void reset_tidy_count(Store& store) {
  (void)store.kv_set(kCountKey, "0|0");
}

std::unexpected<Error> store_failure(const Error& error) {
  const Error* inner = &error;
  while (inner->cause) inner = inner->cause.get();
  return std::unexpected<Error>(Error(inner->message));
}

std::optional<std::uint64_t> fresh_tidy_count(std::string_view entry, std::int64_t now_secs) {
  const auto bar = entry.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const auto count = parse_u64(entry.substr(0, bar));
  const auto built = parse_i64(entry.substr(bar + 1));
  if (!count || !built) return std::nullopt;
  // In 128 bits, so a time far in the past cannot wrap around into a fresh one.
  const __int128 age = static_cast<__int128>(now_secs) - *built;
  if (age >= kFreshSeconds) return std::nullopt;
  return count;
}

Result<TidySuggestions> tidy_recount(AppState& state, const AppHandle& app) {
  if (!tidy_on(state)) return TidySuggestions{};
  const TidyScope scope = tidy_scope(state, app);
  // The installed applications are read from disk before the engine is taken.
  std::vector<std::string> apps;
  if (app.platform->installed_apps) apps = app.platform->installed_apps->names();
  Clock& clock = *app.platform->clock;
  // The engine is taken for each read and write of the store only: the files are looked at
  // (and hashed, when new) while searches and the recap go on.
  const WithStore with_store = [&state](const std::function<void(Store&)>& work) {
    auto engine = state.engine->lock();
    work(engine->store());
  };
  auto built = build_tidy_suggestions(with_store, scope, clock.now_utc(), tidy_guards(app), apps);
  if (!built) return fail(built.error());
  auto engine = state.engine->lock();
  (void)engine->store().kv_set(
      kCountKey, std::to_string(built->count) + "|" + std::to_string(unix_secs(clock.now_utc())));
  return built;
}

Result<OrderedJson> tidy_suggestions(AppState& state, const AppHandle& app) {
  // The suggestions come from what the library has read; files it has not read yet are
  // read at once rather than at the end of its rest, so that the next look finds them.
  if (app.platform->sleeper)
    ask_library_pass(*state.library_wake, *app.platform->clock, *app.platform->sleeper);
  auto built = tidy_recount(state, app);
  if (!built) return fail(built.error());
  return to_json(*built);
}

Result<std::uint64_t> tidy_count(AppState& state, const Call& call) {
  const AppHandle& app = call.app;
  if (!tidy_on(state)) return std::uint64_t{0};
  std::optional<std::string> entry;
  {
    auto engine = state.engine->lock();
    if (auto read = engine->store().kv_get(kCountKey)) entry = std::move(*read);
  }
  if (entry)
    if (auto count = fresh_tidy_count(*entry, unix_secs(app.platform->clock->now_utc())))
      return *count;
  auto built = call.blocking([&] { return tidy_recount(state, app); });
  if (!built) return fail(built.error());
  return built->count;
}

void add_tidy_suggestion_commands(CommandTable& table) {
  Command suggestions = command("tidy_suggestions", Mode::background, &tidy_suggestions);
  suggestions.on_blocking_pool = true;
  table.add(std::move(suggestions));
  table.add(command("tidy_count", Mode::background, &tidy_count));
}

}  // namespace vellumark::app
