// Inserting events into the encrypted store against the same into an unencrypted one, and a
// full-text MATCH over the result. Run: build/release/bench/store_bench
#include <benchmark/benchmark.h>

#include <random>

#include "core/store/store.h"
#include "core/testing/random_text.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

// Has to stay a multiple of kBatch: the inner loop of insert_all runs a whole batch without
// checking kEvents. As set, that is 100 transactions of 1,000 events.
constexpr int kEvents = 100'000;
constexpr int kBatch = 1'000;

const char* const kWords[] = {
    "invoice",  "kubernetes", "deploy",   "budget",   "quarterly", "report",  "meeting",
    "notes",    "design",     "review",   "travel",   "booking",   "flight",  "hotel",
    "recipe",   "pasta",      "python",   "tutorial", "error",     "stack",   "trace",
    "release",  "draft",      "contract", "lease",    "tax",       "receipt", "photo",
    "vacation", "music",      "playlist", "weather",  "forecast",  "news"};

std::string words(std::mt19937& rng, int n) {
  return testing::random_words(rng, kWords, n);
}

// The index fixes the time and the kind, the generator the words: 0 gives a page visit, 1 a file
// change, 2 an application switch, 3 a visit again. File events carry the longest text, switches
// none.
Event make_event(std::mt19937& rng, int i) {
  Event e;
  // The LL suffix makes the product 64-bit. The last index, 99,999, gives 5,999,940,000 ms, more
  // than a 32-bit int holds.
  e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL + i * 60'000LL));
  e.platform = Platform::macos;
  switch (i % 3) {
    case 0:
      e.source_type = SourceType::browser;
      e.event_type = EventType::visited;
      e.window_title = words(rng, 6);
      e.url =
          "https://site" + std::to_string(rng() % 500) + ".example.com/page/" + std::to_string(i);
      e.extracted_text = words(rng, 60);
      break;
    case 1:
      e.source_type = SourceType::file;
      e.event_type = EventType::modified;
      e.file_path = "/Users/me/Documents/" + words(rng, 2) + std::to_string(i) + ".pdf";
      e.extracted_text = words(rng, 120);
      break;
    default:
      e.source_type = SourceType::application;
      e.event_type = EventType::switched;
      e.application_key = "com.example.app" + std::to_string(rng() % 40);
      e.application_name = "App " + std::to_string(rng() % 40);
      e.window_title = words(rng, 4);
  }
  return e;
}

void insert_all(Store& store) {
  // A constant seed gives each call the same events, so the encrypted and unencrypted runs insert
  // identical data.
  std::mt19937 rng(7);
  for (int start = 0; start < kEvents; start += kBatch) {
    auto tx = Transaction::begin(store.conn());
    for (int i = start; i < start + kBatch; ++i) (void)store.insert_event(make_event(rng, i));
    (void)tx->commit();
  }
}

void BM_Insert100k(benchmark::State& state) {
  bool encrypted = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The store lives in its own block so that it is both built and destroyed while the clock is
      // stopped. The time covers insert_all alone, which includes generating the events.
      testing::TestStore t(encrypted);
      state.ResumeTiming();
      insert_all(t.store);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.SetLabel(encrypted ? "encrypted" : "unencrypted");
}
BENCHMARK(BM_Insert100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullTextMatch(benchmark::State& state) {
  testing::TestStore t(true);
  insert_all(t.store);
  (void)t.store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // One query per form: both terms, a single term, an exact phrase, a prefix, either term.
  // Iterations take them in turn, so the reported time is a mean over the mix.
  const char* queries[] = {"invoice AND quarterly", "kubernetes", "\"flight booking\"", "tax*",
                           "recipe OR pasta"};
  size_t q = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    // Preparing the statement is part of each timed iteration. bm25 gives better matches lower
    // values, so ascending order puts the best first, and matches have to be scored before LIMIT
    // can cut them to 200.
    auto stmt = t.store.conn().prepare(
        "SELECT rowid FROM events_fts WHERE events_fts MATCH ? ORDER BY bm25(events_fts) LIMIT "
        "200");
    (void)stmt->bind(1, queries[q++ % std::size(queries)]);
    while (*stmt->step()) ++rows;
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_FullTextMatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
