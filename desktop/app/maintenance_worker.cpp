#include "desktop/app/maintenance_worker.h"

#include <algorithm>
#include <cstring>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/record/deletion.h"
#include "core/store/bit_index.h"
#include "core/text/text.h"
#include "core/threads/thread_store.h"
#include "desktop/app/capture_state.h"
#include "desktop/app/tray.h"
#include "desktop/platform/browser_hosts.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/state/events.h"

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

std::string float_blob(const std::vector<float>& v) {
  std::string blob(v.size() * sizeof(float), '\0');
  // x86-64 stores floats little-endian, the order the vector table reads.
  std::memcpy(blob.data(), v.data(), blob.size());
  return blob;
}

Blob as_blob(const std::string& s) {
  return Blob{
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())};
}

// Writes one event's vector rows and marks it embedded, in one transaction; then updates the
// loaded bit index.
Result<void> store_vector(Store& store, std::int64_t id, const std::vector<float>& vector) {
  if (vector.size() != static_cast<size_t>(kEmbeddingDim))
    return fail("the model gave a vector of " + std::to_string(vector.size()) + " numbers");
  Connection& conn = store.conn();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  const std::string floats = float_blob(vector);
  const std::string bits = sign_bits_blob(vector.data(), vector.size());
  if (auto r = conn.execute("DELETE FROM vec_events WHERE rowid = ?", id); !r)
    return fail(r.error());
  if (auto r = conn.execute("DELETE FROM vec_bits WHERE rowid = ?", id); !r) return fail(r.error());
  if (auto r = conn.execute("INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)", id,
                            as_blob(floats));
      !r)
    return fail(r.error());
  if (auto r = conn.execute("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))", id,
                            as_blob(bits));
      !r)
    return fail(r.error());
  if (auto r = conn.execute("UPDATE events SET embedded = 1 WHERE id = ?", id); !r)
    return fail(r.error());
  if (auto r = tx->commit(); !r) return fail(r.error());
  std::lock_guard slot(store.bit_index_mutex());
  if (auto& index = store.bit_index()) index->upsert(id, sign_bits(vector));
  return {};
}

Result<void> mark(Store& store, std::int64_t id, int value) {
  auto r = store.conn().execute("UPDATE events SET embedded = ? WHERE id = ?", value, id);
  if (!r) return fail(r.error());
  return {};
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
    if (mark(store, id, 2)) ++step.set_aside;
  }
}

}  // namespace

EmbedStep embed_step(Engine& engine, int batch) {
  EmbedStep step;
  Store& store = engine.store();
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto stmt = store.conn().prepare(std::string("SELECT ") + std::string(kEventColumns) +
                                     " FROM events WHERE embedded = 0 AND source != 'system' "
                                     "ORDER BY ts_start LIMIT ?");
    if (!stmt || !stmt->bind(1, batch)) return step;
    for (;;) {
      auto row = stmt->step();
      if (!row) return step;
      if (!*row) break;
      auto event = Event::from_row(*stmt);
      if (!event) return step;
      rows.emplace_back(event->id, embed_text(*event));
    }
  }
  if (rows.empty() || engine.embedder() == nullptr) return step;
  std::vector<Pending> items;
  for (auto& [id, text] : rows) {
    if (trim(text).size() <= 2) {
      if (!mark(store, id, 2)) return step;
      ++step.set_aside;
    } else {
      items.push_back({id, embed_input(text)});
    }
  }
  step.idle = false;
  if (!items.empty()) embed_items(engine, items, step);
  return step;
}

void retention_step(Engine& engine, DateTime now) {
  Store& store = engine.store();
  auto last = store.kv_get("last_retention_run");
  if (!last) return;
  if (*last) {
    if (auto t = parse_rfc3339(**last); t && now - *t < seconds(86'400)) return;
  }
  if (auto period = retention_seconds(engine.settings().retention)) {
    const std::int64_t cutoff = to_ms(now) - *period * 1000;
    const SqlValue params[] = {cutoff};
    // Notes still in the notes list are spared (their events keep the note's own date).
    auto deleted = delete_where(store, kRetentionCondition, params);
    if (!deleted) return;
    if (*deleted > 0 && !optimize(store)) return;
  }
  (void)store.kv_set("last_retention_run", format_rfc3339(now));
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
  SteadyInstant last_rebuild = clock.now_steady() - std::chrono::hours(1);
  SteadyInstant last_scan_test = last_rebuild;
  for (;;) {
    if (state.quitting->load()) return;
    if (first) {
      first = false;
      auto e = state.engine->lock();
      Store& store = e->store();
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
      {
        auto e = state.engine->lock();
        retention_step(*e, clock.now_utc());
      }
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
    app.platform->sleeper->sleep_for(step.idle ? milliseconds(20'000)
                                     : battery ? milliseconds(3'000)
                                               : milliseconds(400));
  }
}

}  // namespace vellumark::app
