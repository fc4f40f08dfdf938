// The quick-search bar's commands as the page calls them, through invoke_handler and the
// run time, on an encrypted memory: quick_query at 100,000 events with 300 indexed
// applications and 4,000 learned prefixes (with quick_answer alone beside it, so that the
// dispatcher's share shows), quick_home at 1,000,000 events, quick_icon the first time and
// from the cache, and listing 500 desktop entries. Reports the 50th and 95th percentiles.
// Run: build/release/bench/quick_commands_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/base/sqlite.h"
#include "core/engine/engine.h"
#include "core/quick/quick_answer.h"
#include "core/testing/corpus.h"
#include "core/testing/desktop_fixtures.h"
#include "core/testing/test_store.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/table.h"
#include "desktop/platform/fake/fake_facilities.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/platform/linux/desktop_app_catalog.h"
#include "desktop/platform/linux/installed_apps.h"
#include "desktop/quick/quick_state.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// Sixteen queries, taken in turn. The iteration counts of 160 below give each of them ten runs, so
// keep those a multiple of the length of this list.
const char* const kQueries[] = {"i",      "in",    "inv",  "invoice", "invoice pdf", "b",
                                "bud",    "budget", "cal", "calc",    "2+2",         "10 km in m",
                                "latest screenshot", "clip pa", "when is the lease renewal",
                                "saf"};

// The placed words are those that the queries above ask for, put at fixed ranks so that they turn
// up in the generated texts. The fixed seed gives both worlds the same vocabulary, and the static
// makes it once.
const testing::ZipfVocabulary& vocabulary() {
  static const testing::PlacedWord placed[] = {{"invoice", 820}, {"budget", 800},
                                               {"lease", 5000},  {"renewal", 4400}};
  static const testing::ZipfVocabulary v(60'000, placed, 23);
  return v;
}

// A memory of `events` events shaped like a day's mix (pages, files, downloads, screenshots,
// copied text, application switches), one every few minutes up to an hour ago.
struct World : FakeFacilities {
  // Declared first and so destroyed last: its folder outlives the engine, the shell and the run
  // time that work with it.
  testing::TestStore ts{true};
  RecordingShell shell;
  AppHandle app;
  TaskRuntime runtime;
  std::shared_ptr<const CommandTable> table =
      std::make_shared<const CommandTable>(command_table());

  // Fills the store, puts the newest files on disk, then hands the store to an engine and sets up
  // the quick state. Any failure that is checked aborts, since figures from a half-built memory
  // would mean nothing.
  explicit World(int events) {
    Store& store = ts.store;
    std::mt19937_64 rng(7);
    const DateTime now = clock.now_utc();
    auto tx = Transaction::begin(store.conn());
    for (int i = 0; i < events; ++i) {
      Event e;
      // Events are 30 seconds apart: 100,000 of them reach back about 35 days, a million about
      // 347. The newest is an hour and 30 seconds old.
      e.timestamp_start = now - std::chrono::hours(1) - std::chrono::seconds(30LL * (events - i));
      const std::string words = vocabulary().text(rng, 40 + rng() % 200);
      // Of every eight events three are pages, two files, one a screenshot, one copied text and
      // one an application switch.
      switch (i % 8) {
        case 0:
        case 1:
        case 2:
          e.source_type = SourceType::browser;
          e.event_type = EventType::visited;
          e.url = "https://site" + std::to_string(rng() % 400) + ".test/" + std::to_string(i);
          e.window_title = words.substr(0, 60);
          break;
        case 3:
        case 4:
          // Cases 3 and 4 cover i % 16 = 3, 4, 11 and 12, so one file event in four counts as a
          // download.
          e.source_type = i % 16 == 3 ? SourceType::download : SourceType::file;
          e.event_type = EventType::opened;
          e.file_path = (ts.dir.path() / "home" / ("f" + std::to_string(i) + ".pdf")).string();
          break;
        case 5:
          e.source_type = SourceType::screenshot;
          e.event_type = EventType::captured;
          e.file_path = (ts.dir.path() / "shots" / ("s" + std::to_string(i) + ".png")).string();
          // The path is set in both fields, so screenshots get a file_info row below as well.
          e.screenshot_reference = e.file_path;
          break;
        case 6:
          e.source_type = SourceType::clipboard;
          e.event_type = EventType::copied;
          break;
        default:
          e.source_type = SourceType::application;
          e.event_type = EventType::switched;
          e.application_key = "app" + std::to_string(rng() % 40);
      }
      e.extracted_text = words;
      auto id = store.insert_event(e);
      if (!id) std::abort();
      if (e.file_path)
        (void)store.conn().execute(
            "INSERT OR IGNORE INTO file_info (path, event_id, name, ext, scanned_ms) "
            "VALUES (?, ?, ?, ?, 0)",
            *e.file_path, *id, *e.file_name(), e.file_ext().value_or(""));
      // Committing every 20,000 events bounds the size of a transaction. The commit must come
      // before the next begin, because SQLite does not nest transactions. With 100,000 events the
      // last batch ends exactly on this line, and the commit after the loop closes an empty
      // transaction.
      if ((i + 1) % 20'000 == 0) {
        if (!tx->commit()) std::abort();
        auto next = Transaction::begin(store.conn());
        if (!next) std::abort();
        tx.emplace(std::move(*next));
      }
    }
    if (!tx->commit()) std::abort();
    // The newest files exist, as the recent lists want them.
    for (int i = std::max(0, events - 400); i < events; ++i) {
      // The remainders and names must match the switch above, or the stored paths lead nowhere.
      // The newest 400 events give 100 PDF files and 50 pictures.
      if (i % 8 == 3 || i % 8 == 4)
        testing::write_file(ts.dir.path() / "home" / ("f" + std::to_string(i) + ".pdf"), "x");
      if (i % 8 == 5)
        testing::write_file(ts.dir.path() / "shots" / ("s" + std::to_string(i) + ".png"), "x");
    }
    (void)store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");

    auto state = std::make_shared<AppState>();
    state->data_dir = ts.dir.path();
    // The store moves into the engine here, so ts.store must not be used after this line. ts still
    // owns the folder.
    auto engine = Engine::create(std::move(ts.store), nullptr);
    if (!engine) std::abort();
    state->engine = share_engine(std::move(*engine));
    // The handle keeps pointers to members of this object, so a World must stay at its address
    // while the handle is in use.
    app = AppHandle{&shell, &platform, state, std::make_shared<QuickState>()};

    auto& items = app.quick->apps.lock()->items;
    for (int i = 0; i < 300; ++i)
      items.push_back(QuickItem::app("/usr/share/applications/app" + std::to_string(i) + ".desktop",
                                     vocabulary().words()[100 + i * 7]));
    items.push_back(QuickItem::app("/usr/share/applications/calc.desktop", "Calculator"));
    Learned learned;
    // Counts the entries in picks, not the calls, so a call that adds no entry only costs another
    // turn. Drawing from 20,000 words leaves ample room for 4,000 entries.
    while (learned.picks.size() < 4000)
      learned.record_pick(vocabulary().words()[rng() % 20'000], items[rng() % items.size()].id);
    app.quick->learned.set(std::make_shared<const Learned>(std::move(learned)));
  }
  // Stops the run time before the members go, as tasks still running may use the app and the
  // shell.
  ~World() {
    runtime.stop(std::chrono::seconds(30));
  }

  // One call through the dispatcher, waited for; false when it was rejected.
  bool call(std::string_view name, std::string args) {
    std::mutex m;
    std::condition_variable cv;
    // Empty means no reply yet, which keeps a reply of false apart from one still awaited.
    std::optional<bool> ok;
    PageCall c;
    c.name = std::string(name);
    c.args = std::move(args);
    c.window = "quick";
    // The callback refers to locals of this function, so call must not return before an accepted
    // call has been answered.
    c.reply = [&](PageReply reply) {
      // The lock is held during the notify as well. Otherwise the waiting thread could see ok set,
      // return and destroy cv while this thread is still using it.
      std::lock_guard lock(m);
      ok = reply.ok;
      cv.notify_all();
    };
    const Dispatcher dispatcher{table, &runtime};
    if (!invoke_handler(dispatcher, app, c)) return false;
    std::unique_lock lock(m);
    // The predicate covers a reply that came before the wait began, as well as spurious wake-ups.
    cv.wait(lock, [&] { return ok.has_value(); });
    return *ok;
  }
};

// Takes a copy because it sorts. The position is rounded to the nearest index: for 160 values and
// p = 0.95, 0.95 * 159 + 0.5 = 151.55 gives index 151. The list must not be empty.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Clocks each run itself, since percentiles need the single times and the library's own loop gives
// only a total.
template <class F>
void timed(benchmark::State& state, F&& once) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    once();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

// Shared by three benchmarks and never deleted; the first of them to run builds it, before its
// timed part.
World& world_100k() {
  static auto* w = new World(100'000);
  return *w;
}

void BM_QuickQueryThroughTheDispatcher(benchmark::State& state) {
  World& w = world_100k();
  std::size_t i = 0;
  timed(state, [&] {
    const std::string q = kQueries[i++ % std::size(kQueries)];
    if (!w.call("quick_query", OrderedJson{{"query", q}}.dump())) state.SkipWithError("rejected");
  });
}
BENCHMARK(BM_QuickQueryThroughTheDispatcher)->Iterations(160)->Unit(benchmark::kMillisecond);

void BM_QuickAnswerAlone(benchmark::State& state) {
  World& w = world_100k();
  // The items and the learned picks are copied once, outside the timing, so that the loop measures
  // the engine lock and the answer alone.
  const auto items = w.app.quick->apps.lock()->items;
  const Learned learned = **w.app.quick->learned.lock();
  const LocalNow now = local_now(w.clock);
  std::size_t i = 0;
  timed(state, [&] {
    auto e = w.app.state->engine->lock();
    auto r = quick_answer(e->store(), nullptr, kQueries[i++ % std::size(kQueries)], now, items,
                          learned, {});
    if (!r) state.SkipWithError("failed");
  });
}
BENCHMARK(BM_QuickAnswerAlone)->Iterations(160)->Unit(benchmark::kMillisecond);

void BM_QuickHomeAtAMillionEvents(benchmark::State& state) {
  // A second world beside the smaller one, built before timing starts and kept until the program
  // ends.
  static auto* w = new World(1'000'000);
  timed(state, [&] {
    if (!w->call("quick_home", "{}")) state.SkipWithError("rejected");
  });
}
BENCHMARK(BM_QuickHomeAtAMillionEvents)->Iterations(50)->Unit(benchmark::kMillisecond);

// A theme with a PNG and an SVG icon, and one entry per icon.
struct IconFixture {
  // Comes first because apps is initialised from it.
  testing::TempDir dir;
  fs::path apps = dir.path() / "applications";
  std::unique_ptr<DesktopAppCatalog> catalog;
  IconFixture() {
    const fs::path base = dir.path() / "icons";
    testing::write_icon_theme(base, "hicolor");
    testing::write_png_icon(base / "hicolor/64x64/apps/png-icon.png", 48);
    testing::write_svg_icon(base / "hicolor/scalable/apps/svg-icon.svg");
    // Even numbers get the SVG icon, odd ones the PNG. There must be at least as many entries as
    // the uncached run has iterations, now 100.
    for (int i = 0; i < 200; ++i)
      testing::write_app_entry(apps, "a" + std::to_string(i) + ".desktop", "A",
                               i % 2 ? "Icon=png-icon\n" : "Icon=svg-icon\n");
    catalog = std::make_unique<DesktopAppCatalog>(std::vector<fs::path>{apps},
                                                  std::vector<fs::path>{base},
                                                  [] { return std::string("hicolor"); });
  }
};

void BM_QuickIcon(benchmark::State& state) {
  static auto* fixture = new IconFixture;
  World& w = world_100k();
  // Changes the shared world for good; the pointer stays valid because the fixture is never
  // deleted.
  w.platform.apps = fixture->catalog.get();
  const bool cached = state.range(0) == 1;
  int i = 0;
  if (cached) (void)w.call("quick_icon", R"({"target": ")" + (fixture->apps / "a0.desktop").string() + "\"}");
  timed(state, [&] {
    // The uncached run asks for a new entry each time, a0 to a99, while the cached run repeats a0,
    // which was requested once before timing. The fixed iteration count matters: a calibrating run
    // would ask for the first entries before the measured one.
    const std::string target =
        (fixture->apps / ("a" + std::to_string(cached ? 0 : i++) + ".desktop")).string();
    (void)w.call("quick_icon", OrderedJson{{"target", target}}.dump());
  });
}
BENCHMARK(BM_QuickIcon)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_IndexFiveHundredEntries(benchmark::State& state) {
  testing::TempDir dir;
  // Every fifth entry, 100 in all, goes into a subfolder. Only the parent folder is passed on, so
  // those entries are found only by descending into it.
  for (int i = 0; i < 500; ++i)
    testing::write_app_entry(dir.path() / (i % 5 ? "" : "sub"), "e" + std::to_string(i) + ".desktop",
                             "Entry " + std::to_string(i), "Keywords=one;two;\n");
  const std::vector<fs::path> folders{dir.path()};
  timed(state, [&] {
    auto entries = quick_app_entries(folders);
    benchmark::DoNotOptimize(entries);
  });
}
BENCHMARK(BM_IndexFiveHundredEntries)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark::app

BENCHMARK_MAIN();
