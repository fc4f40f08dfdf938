// The ingest worker draining 50,000 queued events of a realistic mix (page visits with
// revisits, application switches, file changes, copied text and screenshots) into an
// encrypted store that already holds 200,000. Goal: at least 10,000 events a second.
// Run: build/release/bench/ingest_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/engine/engine.h"
#include "core/store/deferred_full_text.h"
#include "core/testing/random_text.h"
#include "core/testing/test_store.h"
#include "desktop/app/ingest_worker.h"

namespace vellumark::app {
namespace {

constexpr std::int64_t kStart = 1'760'000'000'000LL;
constexpr std::int64_t kStepMs = 15'000;

const char* const kWords[] = {"invoice", "deploy", "budget",  "quarterly", "report", "meeting",
                              "notes",   "design", "review",  "travel",    "flight", "hotel",
                              "recipe",  "python", "error",   "release",   "draft",  "contract",
                              "lease",   "tax",    "receipt", "photo",     "kernel", "garden"};

class Mix {
 public:
  explicit Mix(std::uint32_t seed) : rng_(seed) {}

  Event next() {
    const std::int64_t ms = kStart + n_++ * kStepMs;
    Event e;
    e.timestamp_start = DateTime(std::chrono::milliseconds(ms));
    e.platform = Platform::other;
    const std::uint32_t kind = rng_() % 20;
    if (kind < 9) {  // 45% pages, a third of them revisits that merge
      e.source_type = SourceType::browser;
      e.event_type = EventType::visited;
      std::uint64_t page = rng_() % 3 == 0 && last_page_ > 4 ? last_page_ - rng_() % 4 : ++pages_;
      last_page_ = std::max(last_page_, page);
      e.url = "https://site" + std::to_string(page % 700) + ".example.com/a/" +
              std::to_string(page) + "?utm_source=feed";
      e.window_title = "Article " + std::to_string(page) + " " + words(5);
      e.application_key = "org.example.browser";
      e.application_name = "Browser";
      e.extracted_text = words(40);
    } else if (kind < 15) {  // 30% application switches
      e.source_type = SourceType::application;
      e.event_type = EventType::switched;
      const std::uint32_t app = rng_() % 12;
      e.application_key = "org.example.app" + std::to_string(app);
      e.application_name = "App " + std::to_string(app);
      e.window_title = "Window " + std::to_string(rng_() % 3) + " " + words(3);
    } else if (kind < 18) {  // 15% file changes
      e.source_type = SourceType::file;
      e.event_type = rng_() % 2 ? EventType::modified : EventType::created;
      e.file_path = "/home/me/Documents/project/" + std::to_string(rng_() % 300) + "/notes.md";
    } else if (kind < 19) {  // 5% copied text
      e.source_type = SourceType::clipboard;
      e.event_type = EventType::copied;
      e.extracted_text = words(12);
    } else {  // 5% screenshots, which give follow-up jobs
      e.source_type = SourceType::screenshot;
      e.event_type = EventType::captured;
      const std::string path = "/home/me/Pictures/Screenshots/shot-" + std::to_string(n_) + ".png";
      e.file_path = path;
      e.screenshot_reference = path;
    }
    return e;
  }

 private:
  std::string words(int n) { return vellumark::testing::random_words(rng_, kWords, n); }
  std::mt19937 rng_;
  std::int64_t n_ = 0;
  std::uint64_t pages_ = 0;
  std::uint64_t last_page_ = 0;
};

// The real monotonic clock (the 50 ms bound of a batch is real work time) and a fixed "now".
class BenchClock : public Clock {
 public:
  explicit BenchClock(DateTime now) : now_(now) {}
  DateTime now_utc() override { return now_; }
  SteadyInstant now_steady() override { return std::chrono::steady_clock::now(); }
  std::chrono::seconds offset_at(DateTime) override { return {}; }

 private:
  DateTime now_;
};

// Counts the pages each commit appends to the write-ahead log. The hook takes the place of
// SQLite's own checkpoint hook, so it checkpoints at the same size the store sets.
struct WalPages {
  static constexpr int kCheckpointPages = 10'000;
  int last = 0;
  std::int64_t pages = 0;
  std::int64_t commits = 0;

  static int hook(void* self, sqlite3* db, const char* name, int frames) {
    auto* w = static_cast<WalPages*>(self);
    w->pages += frames >= w->last ? frames - w->last : frames;  // a restarted log counts from 0
    w->last = frames;
    ++w->commits;
    if (frames >= kCheckpointPages) sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
  }
};

void BM_IngestDrain(benchmark::State& state) {
  constexpr std::int64_t kStored = 200'000;
  constexpr std::int64_t kQueued = 50'000;
  vellumark::testing::TestStore t(true);
  Mix mix(7);
  // The engine first, so that the indexes it adds are kept up to date by the 200,000 events
  // recorded before, as in a memory that has been recording for a while (an index built at
  // once over a full store starts with full pages, which every insert then splits). They
  // go in as the ingest worker writes them: batches of 200 with their word index deferred.
  auto engine = Engine::create(std::move(t.store), nullptr);
  if (!engine) {
    state.SkipWithError(to_string(engine.error()).c_str());
    return;
  }
  SharedEngine shared = share_engine(std::move(*engine));
  {
    auto e = shared->lock();
    Connection& conn = e->store().conn();
    for (std::int64_t i = 0; i < kStored; i += kIngestBatchEvents) {
      auto tx = Transaction::begin(conn);
      (void)defer_full_text(conn);
      for (std::int64_t j = i; j < std::min<std::int64_t>(kStored, i + kIngestBatchEvents); ++j)
        (void)e->store().insert_event(mix.next());
      (void)write_deferred_full_text(conn);
      (void)tx->commit();
    }
    (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  BenchClock clock(DateTime(std::chrono::milliseconds(kStart + (kStored + kQueued) * kStepMs)));
  std::size_t jobs_made = 0;
  WalPages wal;
  sqlite3_wal_hook(shared->lock()->store().conn().handle(), &WalPages::hook, &wal);
  for (auto _ : state) {
    state.PauseTiming();
    auto [tx, rx] = make_channel<Event>();
    for (std::int64_t i = 0; i < kQueued; ++i) tx.send(mix.next());
    { auto closed = std::move(tx); }
    auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
    state.ResumeTiming();
    ingest_loop(rx, shared, jobs_tx, clock);
    state.PauseTiming();
    jobs_made += jobs_rx.queued();
    state.ResumeTiming();
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(kQueued * state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["jobs"] = static_cast<double>(jobs_made);
  state.counters["wal_pages/tx"] =
      wal.commits > 0 ? static_cast<double>(wal.pages) / static_cast<double>(wal.commits) : 0.0;
  state.counters["commits"] = static_cast<double>(wal.commits);
  sqlite3_wal_autocheckpoint(shared->lock()->store().conn().handle(), WalPages::kCheckpointPages);
}
BENCHMARK(BM_IngestDrain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
}  // namespace vellumark::app

BENCHMARK_MAIN();
