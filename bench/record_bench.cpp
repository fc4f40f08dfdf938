// Engine::record on a realistic mix of captured moments (page visits with repeats, application
// switches, file changes) into the encrypted store, with 1,000 and with 200,000 events already
// stored. Run: build/release/bench/record_bench
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>

#include "core/engine/engine.h"
#include "core/testing/random_text.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

constexpr std::int64_t kStart = 1'760'000'000'000LL;
constexpr std::int64_t kStepMs = 20'000;  // one captured moment every 20 seconds

const char* const kWords[] = {
    "invoice", "kubernetes", "deploy",   "budget",   "quarterly", "report",  "meeting",
    "notes",   "design",     "review",   "travel",   "booking",   "flight",  "hotel",
    "recipe",  "pasta",      "python",   "tutorial", "error",     "stack",   "trace",
    "release", "draft",      "contract", "lease",    "tax",       "receipt", "photo"};

std::string words(std::mt19937& rng, int n) {
  return testing::random_words(rng, kWords, n);
}

// A stream of moments as the collectors produce them: half are page visits (a third of them
// revisits of one of the last few pages, which merge), a third application switches (often
// back to the same window), the rest changes of files (often the same file again).
class Mix {
 public:
  explicit Mix(std::uint32_t seed) : rng_(seed) {}

  Event next() {
    const std::int64_t ms = kStart + n_++ * kStepMs;
    Event e;
    e.timestamp_start = DateTime(std::chrono::milliseconds(ms));
    e.platform = Platform::macos;
    const std::uint32_t kind = rng_() % 6;
    if (kind < 3) {
      e.source_type = SourceType::browser;
      e.event_type = EventType::visited;
      std::uint64_t page =
          rng_() % 3 == 0 && last_page_ > 4 ? last_page_ - rng_() % 4 : ++page_counter_;
      last_page_ = std::max(last_page_, page);
      e.url = "https://site" + std::to_string(page % 700) + ".example.com/articles/" +
              std::to_string(page) + "?utm_source=feed&session=abc" + std::to_string(page);
      e.window_title = "Article " + std::to_string(page) + " " + words(rng_, 5);
      e.application_key = "com.example.browser";
      e.application_name = "Browser";
      e.extracted_text = words(rng_, 40);
    } else if (kind < 5) {
      e.source_type = SourceType::application;
      e.event_type = EventType::switched;
      const std::uint32_t app = rng_() % 12;
      e.application_key = "com.example.app" + std::to_string(app);
      e.application_name = "App " + std::to_string(app);
      e.window_title = "Window " + std::to_string(rng_() % 3);
    } else {
      e.source_type = SourceType::file;
      e.event_type = EventType::modified;
      e.file_path = "/Users/me/Documents/project/" + std::to_string(rng_() % 300) + "/notes.md";
    }
    return e;
  }

 private:
  std::mt19937 rng_;
  std::int64_t n_ = 0;
  std::uint64_t page_counter_ = 0;
  std::uint64_t last_page_ = 0;
};

void BM_Record(benchmark::State& state) {
  const auto stored = static_cast<std::int64_t>(state.range(0));
  testing::TestStore t(true);  // encrypted with a 32-byte key
  Mix mix(42);
  // The existing memory, written directly as rows (recording them one by one would only make
  // the set-up slow) from the same kind of stream.
  for (std::int64_t i = 0; i < stored; i += 1000) {
    auto tx = Transaction::begin(t.store.conn());
    for (std::int64_t j = i; j < std::min(stored, i + 1000); ++j)
      (void)t.store.insert_event(mix.next());
    (void)tx->commit();
  }
  (void)t.store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  auto engine = Engine::create(std::move(t.store), nullptr);
  if (!engine) {
    state.SkipWithError(to_string(engine.error()).c_str());
    return;
  }
  const DateTime now = DateTime(std::chrono::milliseconds(kStart + 400'000LL * kStepMs));

  // One commit per call as the engine runs on its own, or the caller (an ingest worker
  // draining its queue) grouping several calls into one transaction.
  const auto per_commit = static_cast<std::int64_t>(state.range(1));
  std::optional<Transaction> group;
  std::int64_t in_group = 0;
  std::int64_t merged_or_new = 0;
  for (auto _ : state) {
    if (per_commit > 1 && !group) group.emplace(*Transaction::begin(engine->store().conn()));
    auto outcome = engine->record(mix.next(), now);
    if (!outcome) {
      state.SkipWithError(to_string(outcome.error()).c_str());
      break;
    }
    merged_or_new += outcome->stored() != nullptr;
    if (group && ++in_group == per_commit) {
      (void)group->commit();
      group.reset();
      in_group = 0;
    }
  }
  if (group) (void)group->commit();
  benchmark::DoNotOptimize(merged_or_new);
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(stored) + " stored, " + std::to_string(per_commit) +
                 (per_commit == 1 ? " event" : " events") + " per commit");
}
BENCHMARK(BM_Record)
    ->ArgsProduct({{1'000, 200'000}, {1, 100}})
    ->ArgNames({"stored", "per_commit"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(10'000);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
