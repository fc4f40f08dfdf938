#include "desktop/app/setup.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/log.h"
#include "core/embed/embed.h"
#include "core/engine/engine.h"
#include "core/library/library_pass.h"
#include "core/store/space_reserve.h"
#include "core/store/upgrade.h"
#include "core/text/extract.h"
#include "desktop/app/collector_makers.h"
#include "desktop/app/database_key.h"
#include "desktop/app/ingest_worker.h"
#include "desktop/app/stop.h"
#include "desktop/app/update_task.h"
#include "desktop/app/window.h"
#include "desktop/bridge/bridge.h"
#include "desktop/bridge/native_hosts.h"
#include "desktop/collectors/existing.h"
#include "desktop/ocr/recognize.h"
#include "desktop/platform/autostart.h"
#include "desktop/platform/data_folder.h"
#include "desktop/quick/quick_state.h"
#include "desktop/state/data_dir.h"
#include "desktop/thumbnails/thumbnail.h"
#include "desktop/tray/tray.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

auto app_log() {
  return logger("vellumark_app");
}

[[noreturn]] void stop_process(std::string_view what, const Error& error) {
  app_log()->critical("{}: {}", what, to_string(error));
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(),
               to_string(error).c_str());
  std::exit(1);
}

// Starts a thread that the application's stop joins at `stage`.
void spawn_kept(const AppHandle& app, const char* name, StopStage stage, const char* what,
                std::function<void()> body) {
  if (auto t = app.state->threads->spawn(name, stage, std::move(body)); !t)
    stop_process(what, t.error());
}

MenuItem standard(const char* role) {
  return MenuItem{MenuItem::Kind::standard, role, {}, true, {}};
}
MenuItem separator() {
  return MenuItem{MenuItem::Kind::separator, {}, {}, true, {}};
}

}  // namespace

AppParts default_parts(const TextRecognizer* recognizer) {
  AppParts parts;
  parts.collectors = default_collector_makers();
  parts.enrich.extract_text = [](const fs::path& p) { return extract_document(p); };
  // The thumbnail's own folder as the base: it must be there, and none is made.
  parts.enrich.make_thumbnail = [](const fs::path& from, const fs::path& to) {
    return make_thumbnail(from, to, to.parent_path());
  };
  if (recognizer) {
    parts.enrich.read_words = [recognizer](const fs::path& picture) -> Result<PictureWords> {
      auto lines = recognize_text(*recognizer, picture.string());
      if (!lines) return fail(lines.error());
      PictureWords words;
      words.text = ocr_text(*lines);
      words.lines = Json::parse(to_json(*lines).dump());
      return words;
    };
  }
  parts.library_pass = [](const WithStore& with_store, std::size_t batch,
                          std::span<const fs::path> sensitive) {
    return library_pass_in_steps(with_store, batch, sensitive);
  };
  parts.register_native_hosts = [] { return register_native_hosts(); };
  // The bridge takes its clock and sleep from the platform, like the other loops.
  parts.start_browser_bridge = [](const AppHandle& app) { return start_browser_bridge(app); };
  // The first scan reads contents with the enrich worker's tools.
  parts.existing_scan = [tools = parts.enrich](const AppHandle& app,
                                               std::vector<std::string> folders) {
    ContentReaders readers;
    if (tools.extract_text)
      readers.extract_text = [read = tools.extract_text](const fs::path& p) {
        return read(p).text;
      };
    readers.make_thumbnail = tools.make_thumbnail;
    if (tools.read_words) {
      readers.read_words = [read = tools.read_words](const fs::path& p) -> Result<RecognizedWords> {
        auto words = read(p);
        if (!words) return fail(words.error());
        return RecognizedWords{std::move(words->text), std::move(words->lines)};
      };
    }
    scan_existing_files(app, std::move(folders), readers);
  };
  parts.updater = updater_settings();
  return parts;
}

std::vector<Submenu> application_menu() {
  return {
      Submenu{"Vellumark", {standard("hide"), separator(), standard("quit")}},
      Submenu{"Edit",
              {standard("undo"), standard("redo"), separator(), standard("cut"), standard("copy"),
               standard("paste"), standard("select_all")}},
  };
}

std::unique_ptr<Embedder> load_semantic_model(Shell& shell, const fs::path& data_dir) {
  auto resources = shell.resource_dir();
  std::optional<fs::path> dir = find_model_dir(data_dir);
  if (!dir && resources) dir = find_model_dir(*resources);
  if (!dir) {
    // Without a resource folder the shell has nowhere to ship a model: nothing to warn of.
    if (resources) app_log()->warn("semantic model not bundled; search is keyword-only");
    return nullptr;
  }
  auto model = MiniLmEmbedder::load(*dir);
  if (!model) {
    app_log()->warn("semantic model failed to load: {}", to_string(model.error()));
    return nullptr;
  }
  return std::move(*model);
}

void spawn_ingest_and_enrich(const AppHandle& app, Receiver<Event> events,
                             const EnrichTools& tools) {
  auto [job_tx, job_rx] = make_channel<EnrichJob>();
  auto events_box = std::make_shared<Receiver<Event>>(std::move(events));
  SharedEngine engine = app.state->engine;
  Clock* clock = app.platform->clock;
  spawn_kept(app, "vm-ingest", StopStage::recorders, "ingest thread",
             [events_box, engine, job_tx = std::move(job_tx), clock, app]() mutable {
               const auto files_recorded = [&app] {
                 if (app.platform->sleeper)
                   note_new_files(*app.state->library_wake, *app.platform->clock,
                                  *app.platform->sleeper);
               };
               ingest_loop(*events_box, engine, job_tx, *clock, files_recorded);
               job_tx = Sender<EnrichJob>();  // ending ingest lets enrich drain and end
             });
  auto jobs_box = std::make_shared<Receiver<EnrichJob>>(std::move(job_rx));
  spawn_kept(app, "vm-enrich", StopStage::recorders, "enrich thread",
             [jobs_box, app, tools] { enrich_loop(*jobs_box, app, tools); });
}

void spawn_maintenance(const AppHandle& app, const ExistingScan& scan) {
  spawn_kept(app, "vm-maintain", StopStage::makers, "maintenance thread",
             [app, scan] { maintenance_loop(app, scan); });
}

void spawn_library(const AppHandle& app, const LibraryPass& pass) {
  spawn_kept(app, "vm-library", StopStage::makers, "library thread",
             [app, pass] { library_loop(app, pass); });
}

Result<AppHandle> setup_app(Shell& shell, const Facilities& platform, const AppParts& parts) {
  // 1, 2: no Dock icon while only the tray shows; the application menu.
  shell.set_activation_policy(ActivationPolicy::accessory);
  if (auto menu = shell.set_app_menu(application_menu()); !menu)
    return fail("could not install the application menu", menu.error());

  // 3, 4, 5: the data folder and the store.
  const fs::path data_dir =
      parts.data_dir.empty() ? real_data_dir(app_data_dir(*platform.data_folder)) : parts.data_dir;
  remove_marked_data_dir(data_dir);
  auto opened = open_store_or_recover(data_dir, *platform.keyring, *platform.clock);
  if (!opened) return fail(opened.error());
  if (opened->notice) (void)opened->store.kv_set("startup_notice", *opened->notice);
  // The room a deletion needs on a full disk, kept from the start (or from the first start
  // with room for it).
  keep_space_reserve(data_dir);

  // 6, 7, 8: the model and the engine.
  std::shared_ptr<FileLookup> file_lookup = opened->store.file_lookup();
  auto engine = Engine::create(std::move(opened->store), load_semantic_model(shell, data_dir));
  if (!engine) return fail(engine.error());
  auto state = std::make_shared<AppState>();
  state->engine = share_engine(std::move(*engine));
  state->file_lookup = std::move(file_lookup);
  state->data_dir = data_dir;
  state->launched = platform.clock->now_steady();
  state->collector_makers = parts.collectors;

  // 9, 10: version bookkeeping and the one-time upgrades.
  {
    auto e = state->engine->lock();
    if (auto changed = record_run_version(e->store()); changed && *changed)
      (void)e->store().kv_set("browser_restart_hint", "pending");
  }
  {
    auto e = state->engine->lock();
    auto report = run_upgrades(e->store());
    if (!report) {
      app_log()->warn("upgrade steps failed: {}", to_string(report.error()));
    } else if (report->ran && (!report->empty_memory || report->folders_forgotten > 0)) {
      // A new memory had nothing to upgrade: nothing to say.
      app_log()->info("upgraded the memory (safety copy: {}, folders to read again: {})",
                      report->safety_copy, report->folders_forgotten);
    }
  }

  // 11, 12, 13: the capture channel and the shared state.
  auto [capture_tx, capture_rx] = make_channel<Event>();
  state->capture_tx = std::move(capture_tx);
  AppHandle app{&shell, &platform, state, std::make_shared<QuickState>()};

  // 14, 15: the browser bridge.
  if (parts.register_native_hosts) {
    if (auto r = parts.register_native_hosts(); !r)
      app_log()->warn("native messaging registration failed: {}", to_string(r.error()));
  }
  if (parts.start_browser_bridge) {
    if (auto bridge = parts.start_browser_bridge(app); !bridge)
      app_log()->error("browser bridge failed to start: {}", to_string(bridge.error()));
  }

  // 16, 17: the workers, then the collectors.
  if (parts.start_threads) {
    spawn_ingest_and_enrich(app, std::move(capture_rx), parts.enrich);
    spawn_maintenance(app, parts.existing_scan);
    spawn_library(app, parts.library_pass);
  }
  apply_capture_state(app, parts.collectors);

  // 18, 19, 20: the tray, the quick-search window, the shortcut.
  if (auto tray = create_tray(app); !tray) {
    // The threads started above use the state: they end before the failure is reported.
    (void)stop_app(app);
    return fail("could not create the tray icon", tray.error());
  }
  create_quick_window(app);
  {
    AppHandle copy = app;
    (void)shell.register_shortcut("Alt+Space", [copy] { on_global_shortcut(copy); });
  }

  // 21: the main window, unless started at login.
  bool background = false;
  bool quick_bar = false;
  for (const auto& arg : shell.args()) {
    if (arg == kBackgroundArg) background = true;
    if (arg == kQuickBarArg) quick_bar = true;
  }
  if (quick_bar)
    on_global_shortcut(app);
  else if (!background)
    show_main_window(app);

  // 22: updates, in the background.
  if (parts.start_threads && platform.self_update) {
    UpdaterSettings settings = parts.updater;
    (void)app.state->threads->spawn("vm-update", StopStage::makers,
                                    [app, settings] { update_task(app, settings); });
  }
  return app;
}

}  // namespace vellumark::app
