/*
 * Carries out one pick of the quick-search bar. ArgCodec turns the page's JSON into an OpenReq,
 * and quick_open sends it by kind to a helper that checks the pick against the index or the
 * engine's store before the platform's Opener is called. The helpers hold the engine's mutex only
 * for store work and let it go before anything is opened. An error returns early, so
 * remember_query_and_hide runs only after a success.
 */
#include "desktop/commands/quick/quick_open.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/base/log.h"
#include "core/base/url.h"
#include "core/library/memory_paths.h"
#include "core/quick/learned.h"
#include "core/store/event_listings.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/script_runner.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/supported_browsers.h"
#include "vellumark_build_settings.h"

namespace fs = std::filesystem;

namespace vellumark::app {

namespace {

Result<std::optional<Event>> event_by_id(Store& store, std::int64_t id) {
  return vellumark::event(store, id);
}

// An absent key and a null both read as no value; only a present value of another type is an
// error.
Result<std::optional<std::string>> optional_text(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(std::string("`") + key + "` is not a text");
  return it->get<std::string>();
}

// A path the page may name: absolute, and no component is "..", so that what it names is
// the text the memory compares, not a way out of it.
bool plain_absolute(const std::string& text) {
  if (!page_path(text)) return false;  // a NUL byte would name another file
  const fs::path path(text);
  if (!path.is_absolute()) return false;
  // Components are compared whole: "/a/../b" is refused, while "/a/b..c" passes because "b..c" is
  // an ordinary name.
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

// Follows symbolic links, so a link whose target is gone counts as gone, as does a path whose
// status cannot be read.
bool exists(const std::string& path) {
  std::error_code ec;
  (void)fs::status(fs::path(path), ec);
  return !ec;
}

// The event's address when it is an http or https one, as its parsed form writes it.
std::optional<std::string> web_address(const std::optional<std::string>& url) {
  // No address, an unparsable one and another scheme such as "file:" all give null, which the
  // caller treats as having no address to open.
  if (!url) return std::nullopt;
  auto parsed = parse_url(*url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  return parsed->href();
}

// The note's id arrives as a JSON argument and is parsed inside the script, never spliced into its
// source, so quotes in an id stay data.
constexpr std::string_view kNoteScript =
    "function run(a){const N=Application('Notes');N.activate();N.notes.byId(JSON.parse(a[0]))."
    "show();return 'ok'}";

// Does nothing without a script runner. The script may take up to 20 seconds, so it runs on its
// own thread; the lambda owns a copy of the argument but only a pointer to the runner, which must
// outlive the thread.
void open_note_by_id(const AppHandle& app, std::string note_id) {
  ScriptRunner* scripts = app.platform->scripts;
  if (!scripts) return;
  const std::string arg = dump_compact(Json(std::move(note_id)));
  auto started = app.state->threads->spawn("vm-note-open", StopStage::makers, [scripts, arg] {
    (void)scripts->run_jxa(kNoteScript, std::span<const std::string>(&arg, 1),
                           std::chrono::seconds(20));
  });
  if (!started)
    logger("vellumark_app::quick")
        ->warn("a note could not be opened: {}", to_string(started.error()));
}

// Launches an item only when kind and target both match one entry of the index; a target listed as
// "setting" is not found when asked for as "app".
Result<void> open_indexed_item(QuickState& quick, AppState& state, const AppHandle& app,
                               const OpenReq& req) {
  if (!req.target) return fail(std::string(kNothingToOpen));
  bool indexed = false;
  {
    // The index lock ends with this block, before the picks, the store or the opener are touched.
    auto index = quick.apps.lock();
    for (const QuickItem& item : index->items)
      if (item.kind == req.kind && item.target == *req.target) {
        indexed = true;
        break;
      }
  }
  if (!indexed) return fail(std::string(kNothingToOpen));
  // Learning needs both the query and the id; without either the item still opens. The pick is
  // recorded before the launch, so it counts even when the launch fails.
  if (req.query && req.id) {
    LearnedLock picks = learned_picks(quick, app);
    // The current version is copied and replaced, never changed in place: an answer still holding
    // the old pointer goes on reading the same picks.
    auto next = std::make_shared<Learned>(**picks);
    next->record_pick(*req.query, *req.id);
    *picks = next;
    // The engine is locked while the picks are still held, so versions are saved in the order they
    // were made. Code needing both locks must take them in this order, or the two can deadlock. A
    // failed save is ignored and the new picks stay in memory.
    auto e = state.engine->lock();
    (void)save_learned(e->store(), *next);
  }
  Opener& opener = *app.platform->opener;
  // Only applications can be revealed; a settings panel is launched whatever `reveal` says.
  if (req.kind == "app" && req.reveal) return opener.reveal_path(*req.target);
  return opener.launch_entry(*req.target);
}

Result<void> open_path(AppState& state, const AppHandle& app, const OpenReq& req) {
  if (!req.target) return fail(std::string(kNothingToOpen));
  const std::string& path = *req.target;
  if (!plain_absolute(path)) return fail(std::string(kNotThereAnyMore));
  Result<bool> held;
  {
    auto e = state.engine->lock();
    held = memory_holds_path(e->store(), path);
    // A folder need not be remembered itself: with "/a/b.txt" in the memory, "/a" can qualify
    // through what lies inside it. A failed first read skips this second one and is reported
    // below.
    if (held && !*held && req.kind == "folder") held = memory_holds_inside(e->store(), path);
  }
  if (!held) return fail(held.error());
  // The disk is asked only after the engine is let go, so a slow drive does not hold up other
  // users of the store. A path the memory lacks and one that has vanished give the same message.
  if (!*held || !exists(path)) return fail(std::string(kNotThereAnyMore));
  Opener& opener = *app.platform->opener;
  return req.reveal ? opener.reveal_path(path) : opener.open_path(path);
}

}  // namespace

// Checks types only. An unknown kind passes here and is refused by quick_open, which also decides
// which of the optional members a kind needs.
Result<OpenReq> ArgCodec<OpenReq>::read(const Json& value) {
  if (!value.is_object()) return fail("not an object");
  OpenReq req;
  auto kind = value.find("kind");
  if (kind == value.end() || kind->is_null()) return fail("missing `kind`");
  if (!kind->is_string()) return fail("`kind` is not a text");
  req.kind = kind->get<std::string>();
  // Each key is paired with a pointer to the member it fills; the first value of a wrong type ends
  // the reading.
  for (auto [key, member] : {std::pair{"target", &req.target}, std::pair{"id", &req.id},
                             std::pair{"query", &req.query}}) {
    auto text = optional_text(value, key);
    if (!text) return fail(text.error());
    *member = std::move(*text);
  }
  if (auto it = value.find("event_id"); it != value.end() && !it->is_null()) {
    auto id = ArgCodec<std::int64_t>::read(*it);
    if (!id) return fail("`event_id`: " + id.error().message);
    req.event_id = *id;
  }
  if (auto it = value.find("reveal"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return fail("`reveal` is not a boolean");
    req.reveal = it->get<bool>();
  }
  return req;
}

Result<void> open_event_by_id(const AppHandle& app, AppState& state, std::int64_t id, bool reveal) {
  std::optional<Event> event;
  {
    // The event is moved out of the block so that the rest works on its own copy without the lock.
    auto e = state.engine->lock();
    auto read = event_by_id(e->store(), id);
    if (!read) return fail(read.error());
    event = std::move(*read);
  }
  // Checked before the count below, so a deleted memory adds no find to the day. The count's own
  // failure is dropped and does not stop the opening.
  if (!event) return fail(std::string(kMemoryDeleted));
  {
    auto e = state.engine->lock();
    (void)count_found_today(e->store(), app.platform->clock->now_utc());
  }
  if (event->source_type == SourceType::note) {
    std::string note_id;
    if (event->metadata && event->metadata->is_object())
      if (auto it = event->metadata->find("note_id");
          it != event->metadata->end() && it->is_string())
        note_id = it->get<std::string>();
    open_note_by_id(app, std::move(note_id));
    return {};
  }
  Opener& opener = *app.platform->opener;
  // The file path is considered only when no screenshot was recorded. An empty or vanished path
  // falls through to the web address.
  const std::optional<std::string>& path =
      event->screenshot_reference ? event->screenshot_reference : event->file_path;
  if (path && !path->empty() && exists(*path))
    return reveal ? opener.reveal_path(*path) : opener.open_path(*path);
  if (auto address = web_address(event->url)) return opener.open_url(*address);
  return fail(std::string(kOriginalGone));
}

std::string web_search_address(std::string_view host, std::string_view query) {
  return "https://" + std::string(host) + "/search?q=" + form_urlencode(query);
}

Result<void> web_search_in_browser(const AppHandle& app, AppState& state, std::string_view query,
                                   std::string_view host) {
  if (host.empty()) return fail(std::string(kNoWebSearch));
  const std::string address = web_search_address(host, query);
  std::optional<std::pair<std::string, std::string_view>> newest;  // (seen, id)
  {
    auto e = state.engine->lock();
    for (const SupportedBrowser& browser : supported_browsers()) {
      auto seen = e->store().kv_get("browser_seen_" + std::string(browser.id));
      // A browser with no entry, or whose entry cannot be read, is passed over; the search itself
      // goes on.
      if (!seen || !*seen) continue;
      // Pairs compare by the seen text first and by id second: with equal texts, "safari" beats
      // "chrome".
      std::pair<std::string, std::string_view> entry{std::move(**seen), browser.id};
      if (!newest || entry > *newest) newest = std::move(entry);
    }
  }
  Opener& opener = *app.platform->opener;
  if (newest) {
    std::vector<std::string> ids;
    for (std::string_view id : browser_desktop_ids(newest->second)) ids.emplace_back(id);
    if (!ids.empty())
      if (opener.open_url_with(address, ids)) return {};
  }
  return opener.open_url(address);
}

Result<void> quick_open(QuickState& quick, AppState& state, const AppHandle& app, OpenReq req) {
  Result<void> opened;
  if (req.kind == "app" || req.kind == "setting") {
    opened = open_indexed_item(quick, state, app, req);
  } else if (req.kind == "path" || req.kind == "folder") {
    opened = open_path(state, app, req);
  } else if (req.kind == "event") {
    if (!req.event_id) return fail(std::string(kNothingToOpen));
    opened = open_event_by_id(app, state, *req.event_id, req.reveal);
  } else if (req.kind == "web") {
    opened = web_search_in_browser(app, state, req.query.value_or(""), kWebSearchHost);
  } else {
    return fail("unknown");
  }
  // Returned before the query is remembered, so the bar stays open to show the failure.
  if (!opened) return opened;
  remember_query_and_hide(app, req.query.value_or(""));
  return {};
}

void add_quick_open_command(CommandTable& table) {
  table.add(command("quick_open", Mode::immediate, &quick_open, {"req"}));
}

}  // namespace vellumark::app
