// The library pass over a memory that already holds 20,000 files (real files on disk in a
// temporary folder, 1 to 3 events each, two in five with text, one in ten a download with
// its source in the metadata) and 5,000 pages with text: the whole catch-up in batches of
// 400 until nothing is left, as the library worker runs it (its total, its longest pass, and
// the longest the pass held the engine's mutex in one go: it takes it to read and to write a
// hundred paths and pages at a time, not for the work between), then a pass with nothing new.
// Run: build/release/bench/library_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/library/library_pass.h"
#include "core/store/store.h"
#include "core/testing/random_text.h"
#include "core/testing/temp_dir.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20'000;
constexpr int kPages = 5'000;
constexpr std::size_t kBatch = 400;
constexpr std::int64_t kStart = 1'760'000'000'000LL;

const char* const kWords[] = {
    "invoice", "total",   "amount",   "report",  "quarterly", "meeting", "notes",  "design",
    "review",  "travel",  "booking",  "flight",  "hotel",     "recipe",  "budget", "draft",
    "release", "lease",   "contract", "tax",     "receipt",   "photo",   "agenda", "plan",
    "account", "balance", "project",  "minutes", "summary",   "policy",  "terms",  "order"};

struct Memory {
  testing::TestStore db{true};
  testing::TempDir home;
  std::vector<fs::path> folders{home.path() / "Downloads", home.path() / "Desktop"};

  Memory() {
    std::mt19937 rng(7);
    const fs::path dirs[] = {folders[0], folders[1], home.path() / "Documents"};
    const char* const exts[] = {"pdf", "jpg", "png", "docx", "txt", "mov", "dmg", "zip"};
    for (const fs::path& d : dirs) fs::create_directories(d);
    auto tx = Transaction::begin(db.store.conn()).value();
    std::int64_t ms = kStart;
    int pages = 0;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path path = dirs[i % 3] / ("file " + std::to_string(i) + "." + exts[rng() % 8]);
      testing::write_file(path, std::string(64 + rng() % 512, 'x'));
      const int events = 1 + static_cast<int>(rng() % 3);
      const bool text = rng() % 5 < 2;
      const bool download = rng() % 10 == 0;
      for (int k = 0; k < events; ++k) {
        Event e;
        e.timestamp_start = DateTime(std::chrono::milliseconds(ms += 30'000));
        e.platform = Platform::macos;
        e.source_type = download && k == 0 ? SourceType::download : SourceType::file;
        e.event_type = download && k == 0 ? EventType::downloaded : EventType::modified;
        e.file_path = path.string();
        if (download && k == 0) {
          e.url =
              "https://cdn" + std::to_string(rng() % 50) + ".example.net/f/" + std::to_string(i);
          e.metadata = Json{{"referrer", "https://mail.google.com/mail/u/0/"}};
        }
        if (text && k == events - 1) {
          // Most texts are a page or two; one in ten is as long as extraction keeps.
          const int n = rng() % 10 == 0 ? 2'500 : 200;
          e.extracted_text = "Invoice " + std::to_string(i) + " Payment due: 15/04/2026 " +
                             testing::random_words(rng, kWords, n);
        }
        (void)db.store.insert_event(e);
      }
      // Pages are interleaved with the files, as they happen.
      if (pages < kPages && i % (kFiles / kPages) == 0) {
        Event p;
        p.timestamp_start = DateTime(std::chrono::milliseconds(ms += 30'000));
        p.platform = Platform::macos;
        p.source_type = SourceType::browser;
        p.event_type = EventType::visited;
        p.url = "https://site" + std::to_string(pages) + ".example.com/";
        p.window_title = "Page " + std::to_string(pages);
        p.extracted_text = testing::random_words(rng, kWords, 300) + " renews on 2026-09-01";
        (void)db.store.insert_event(p);
        ++pages;
      }
    }
    (void)tx.commit();
  }

  void forget_library() {
    (void)db.store.conn().exec(
        "DELETE FROM file_info; DELETE FROM file_dates; DELETE FROM kv WHERE key = "
        "'lib:dates_mark';");
  }

  std::mutex engine_mutex;
  double longest_hold_ms = 0;
  double longest_hold_cpu_ms = 0;

  // One pass as the worker runs it, timing each hold of the engine's mutex.
  std::size_t pass();
};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's CPU time: on a loaded machine the wall time of one pass also counts
// the time other processes held the core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::size_t Memory::pass() {
  const WithStore with_store = [&](const std::function<void(Store&)>& work) {
    std::lock_guard lock(engine_mutex);
    const auto start = Clock::now();
    const double cpu = thread_cpu_ms();
    work(db.store);
    longest_hold_cpu_ms = std::max(longest_hold_cpu_ms, thread_cpu_ms() - cpu);
    longest_hold_ms = std::max(longest_hold_ms, ms_since(start));
  };
  return library_pass_in_steps(with_store, kBatch, folders);
}

Memory& memory() {
  static Memory m;
  return m;
}

// Everything from an empty library to the first pass that handles nothing.
void BM_CatchUp(benchmark::State& state) {
  Memory& m = memory();
  double longest = 0;
  double longest_cpu = 0;
  double passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.forget_library();
    longest = longest_cpu = passes = m.longest_hold_ms = m.longest_hold_cpu_ms = 0;
    state.ResumeTiming();
    for (;;) {
      auto start = Clock::now();
      double cpu = thread_cpu_ms();
      std::size_t handled = m.pass();
      longest = std::max(longest, ms_since(start));
      longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
      ++passes;
      if (handled == 0) break;
    }
  }
  state.counters["passes"] = passes;
  state.counters["longest_pass_ms"] = longest;
  state.counters["longest_pass_cpu_ms"] = longest_cpu;
  state.counters["longest_hold_ms"] = m.longest_hold_ms;
  state.counters["longest_hold_cpu_ms"] = m.longest_hold_cpu_ms;
}
BENCHMARK(BM_CatchUp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A pass once everything is described: what the worker pays each time it looks again.
void BM_NothingNew(benchmark::State& state) {
  Memory& m = memory();
  while (m.pass() != 0) {
  }
  for (auto _ : state) benchmark::DoNotOptimize(m.pass());
}
BENCHMARK(BM_NothingNew)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
