#include "desktop/app/maintenance_worker.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/record/deletion.h"
#include "core/store/bit_index.h"
#include "core/store/event_vectors.h"
#include "core/store/upgrade.h"
#include "core/text/text.h"
#include "core/threads/thread_store.h"
#include "desktop/platform/browser_hosts.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/events.h"
#include "desktop/tray/tray.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace vellumark::app {
namespace {

auto worker_log() {
  return logger("vellumark_app::worker");
}

struct Pending {
  std::int64_t id;
  std::string input;
};

// The vector's rows, the event marked embedded and the loaded bit index updated, through the
// store's own write (which the meaning search's fast reads rely on).
Result<void> store_vector(Store& store, std::int64_t id, const std::vector<float>& vector) {
  if (vector.size() != static_cast<size_t>(kEmbeddingDim))
    return fail("the model gave a vector of " + std::to_string(vector.size()) + " numbers");
  return store_event_vector(store, id, vector);
}

// Embeds `items` with one model call; on any failure embeds them one by one, marking those
// that fail alone as 2.
void embed_items(Engine& engine, const std::vector<Pending>& items, EmbedStep& step) {
  Store& store = engine.store();
  std::vector<std::string> inputs;
  for (const auto& p : items) inputs.push_back(p.input);
  auto vectors = engine.embedder()->embed(inputs);
  std::optional<Error> failure;
  size_t done = 0;
  if (!vectors) {
    failure = vectors.error();
  } else if (vectors->size() != items.size()) {
    failure = Error("the model gave " + std::to_string(vectors->size()) + " vectors for " +
                    std::to_string(items.size()) + " texts");
  } else {
    for (; done < items.size(); ++done) {
      if (auto r = store_vector(store, items[done].id, (*vectors)[done]); !r) {
        failure = r.error();
        break;
      }
      ++step.embedded;
    }
  }
  if (!failure) return;
  worker_log()->warn("embedding a batch failed, embedding its events one by one: {}",
                     to_string(*failure));
  std::vector<std::pair<std::int64_t, Error>> failed;
  for (size_t i = done; i < items.size(); ++i) {
    auto one = engine.embedder()->embed({items[i].input});
    Result<void> stored = !one               ? Result<void>(fail(one.error()))
                          : one->size() != 1 ? Result<void>(fail("no vector for the text"))
                                             : store_vector(store, items[i].id, (*one)[0]);
    if (stored) {
      ++step.embedded;
    } else {
      failed.emplace_back(items[i].id, stored.error());
    }
  }
  if (failed.empty()) return;
  // Only the events are set aside, never a whole memory because the model broke: when the
  // model cannot embed a plain word either, the events wait for a later pass.
  auto probe = engine.embedder()->embed({"memory"});
  if (!probe || probe->size() != 1) {
    step.idle = true;
    return;
  }
  for (auto& [id, error] : failed) {
    worker_log()->warn("event {} could not be embedded: {}", id, to_string(error));
    if (set_embedding_aside(store, id)) ++step.set_aside;
  }
}

}  // namespace

EmbedStep embed_step(Engine& engine, int batch) {
  EmbedStep step;
  Store& store = engine.store();
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto waiting = events_to_embed(store, batch);
    if (!waiting) return step;
    for (const Event& event : *waiting) rows.emplace_back(event.id, embed_text(event));
  }
  if (rows.empty() || engine.embedder() == nullptr) return step;
  std::vector<Pending> items;
  for (auto& [id, text] : rows) {
    if (trim(text).size() <= 2) {
      if (!set_embedding_aside(store, id)) return step;
      ++step.set_aside;
    } else {
      items.push_back({id, embed_input(text)});
    }
  }
  step.idle = false;
  if (!items.empty()) embed_items(engine, items, step);
  return step;
}

void retention_step(AppState& state, DateTime now) {
  std::optional<std::int64_t> period;
  {
    auto e = state.engine->lock();
    Store& store = e->store();
    auto last = store.kv_get("last_retention_run");
    if (!last) return;
    if (*last) {
      if (auto t = parse_rfc3339(**last); t && now - *t < seconds(86'400)) return;
    }
    period = retention_seconds(e->settings().retention);
  }
  if (period) {
    const std::int64_t cutoff = to_ms(now) - *period * 1000;
    // Notes still in the notes list are spared (their events keep the note's own date).
    EngineHolds holds(*state.engine, state.quitting.get());
    auto deleted = delete_where_in_steps(holds, retention_criteria(cutoff));
    if (!deleted) return;
    if (*deleted > 0) request_compaction(state);
  }
  auto e = state.engine->lock();
  (void)e->store().kv_set("last_retention_run", format_rfc3339(now));
}

std::vector<std::string> folders_to_scan(const AppHandle& app) {
  DefaultFolders defaults;
  std::vector<fs::path> shots;
  if (app.platform->folders) {
    defaults = app.platform->folders->default_folders();
    shots = app.platform->folders->screenshot_folders();
  }
  std::vector<std::string> list = default_folder_strings(defaults);
  auto e = app.state->engine->lock();
  const PrivacySettings& s = e->settings();
  if (!s.index_existing_files || !s.capture_files) return {};
  list.insert(list.end(), s.extra_watch_folders.begin(), s.extra_watch_folders.end());
  for (const auto& shot : shots) {
    bool inside = std::any_of(list.begin(), list.end(),
                              [&](const std::string& f) { return lies_inside(shot, fs::path(f)); });
    if (!inside) list.push_back(shot.string());
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<std::string> out;
  for (const auto& f : list) {
    std::error_code ec;
    if (!fs::is_directory(f, ec)) continue;
    auto done = e->store().kv_get("indexed_folder:" + f);
    if (done && *done) continue;
    out.push_back(f);
  }
  return out;
}

void maintenance_loop(const AppHandle& app, const ExistingScan& scan) {
  AppState& state = *app.state;
  Clock& clock = *app.platform->clock;
  bool first = true;
  bool safari_warning = false;
  bool vectors_upgraded = false;
  SteadyInstant last_rebuild = clock.now_steady() - std::chrono::hours(1);
  SteadyInstant last_scan_test = last_rebuild;
  for (;;) {
    if (state.quitting->load()) return;
    bool compaction_due = false;
    if (first) {
      first = false;
      auto e = state.engine->lock();
      Store& store = e->store();
      compaction_due = store.kv_get("compaction_due").value_or(std::nullopt).has_value();
      std::lock_guard slot(store.bit_index_mutex());
      if (!store.bit_index()) {
        auto loaded = load_bit_index(store);
        if (loaded) {
          store.bit_index() = std::make_shared<BitIndex>(std::move(*loaded));
        } else {
          worker_log()->warn("could not prepare meaning search: {}", to_string(loaded.error()));
        }
      }
    }
    if (compaction_due) {
      // A compaction cut short when the program last quit.
      compaction_due = false;
      request_compaction(state);
    }
    // A store embedded before the plain vector table gets its vectors copied there, one
    // short step a pass: meaning searches read them the fast way from then on.
    bool upgrading = false;
    if (!vectors_upgraded) {
      auto e = state.engine->lock();
      auto more = upgrade_event_vectors_step(e->store());
      if (!more) worker_log()->warn("could not copy the stored vectors: {}", to_string(more.error()));
      upgrading = more && *more;
      vectors_upgraded = !upgrading;  // a failure is tried again at the next start
    }
    const bool warn = safari_needs_fix(*state.browser_seen, clock.now_steady());
    if (warn != safari_warning) {
      safari_warning = warn;
      refresh_tray(app);
    }
    if (clock.now_steady() - last_rebuild >= seconds(300)) {
      last_rebuild = clock.now_steady();
      Result<std::size_t> rebuilt = 0;
      {
        auto e = state.engine->lock();
        const DateTime now = clock.now_utc();
        rebuilt =
            rebuild_threads(e->store(), TimeWindow{now - seconds(691'200), now + seconds(60)}, now);
      }
      if (rebuilt) {
        (void)emit_threads_updated(app);
      } else {
        worker_log()->warn("thread rebuild failed: {}", to_string(rebuilt.error()));
      }
      retention_step(state, clock.now_utc());
      // A browser installed or first started since the last look gets its manifest.
      if (app.platform->browser_hosts) (void)app.platform->browser_hosts->register_hosts();
    }
    if (clock.now_steady() - last_scan_test >= seconds(15)) {
      last_scan_test = clock.now_steady();
      const bool running = state.indexing->status.lock()->running;
      if (scan && !running && !state.indexing->scan_started.load() && state.capturing->load()) {
        auto folders = folders_to_scan(app);
        if (!folders.empty()) {
          state.indexing->scan_started.exchange(true);
          AppHandle copy = app;
          (void)state.threads->spawn("vm-existing", StopStage::makers,
                                     [copy, scan, folders = std::move(folders)]() mutable {
                                       scan(copy, std::move(folders));
                                     });
        }
      }
    }
    const bool battery = app.platform->power && app.platform->power->on_battery();
    EmbedStep step;
    {
      auto e = state.engine->lock();
      step = embed_step(*e, battery ? kEmbedBatchOnBattery : kEmbedBatch);
    }
    app.platform->sleeper->sleep_for(step.idle && !upgrading ? milliseconds(20'000)
                                     : battery ? milliseconds(3'000)
                                               : milliseconds(400));
  }
}

}  // namespace vellumark::app
