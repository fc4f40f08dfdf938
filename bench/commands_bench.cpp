// The memory commands as the pages call them, through the dispatcher (invoke_handler and its
// run time, JSON in and out), on the realistic memory of command_memory.h. Keyword search
// only.
//
// Reports, each with p50/p95 (milliseconds) over its calls:
//   search         the command against search_memory alone on the same queries: the
//                  difference of each pair (extra_p50, extra_p95) and the reply's writing
//   timeline       the newest 200, a day's 200, and 200 before a moment
//   stats, memory_sources
//   what_was_i_doing  around a moment, and for a question naming a period
//   export_memory  the whole file: seconds, peak memory growth (MiB), and how long a prober
//                  waited for the engine's mutex meanwhile (the longest, the 99th percentile
//                  and how many waits passed 50 ms; on a loaded machine a wait also holds the
//                  time the holder was not scheduled)
//   delete_domain  removing one event in a thousand, the deletion apart from its compaction
//
// The memory is built once and reused (the deletion works on a copy).
// VELLUMARK_BENCH_EVENTS sets the size (default 100,000).
// Run: build/release/bench/commands_bench
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bench/command_memory.h"
#include "core/base/path_text.h"
#include "core/record/deletion.h"
#include "core/search/search.h"
#include "desktop/commands/deletion.h"

namespace vellumark::app {
namespace {

const int kDefaultEvents = 100'000;

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["max_ms"] = percentile(ms, 1.0);
  state.counters["events"] = event_count();
}

// Runs each of `calls` once per iteration and reports the distribution of one call.
void run_calls(benchmark::State& state,
               const std::vector<std::pair<std::string, std::string>>& calls) {
  App& a = app();
  for (const auto& [name, args] : calls) a.call(name, args);  // warm the page cache once
  std::vector<double> ms;
  for (auto _ : state)
    for (const auto& [name, args] : calls) {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(a.call(name, args));
      ms.push_back(ms_since(t));
    }
  report(state, ms);
}

const std::vector<std::string> kQueries = {
    "invoice",       "kubernetes",        "budget report", "hotel booking",
    "passport",      "meeting yesterday", "recipe",        "contract last week",
    "travel flight", "receipt pdf",       "report",        "what was I doing yesterday"};

// Each query twice per round, through the command and alone, in alternating order so that
// neither always finds the caches the other warmed; the difference of each pair is what the
// command added to that search. The reply's writing alone is timed apart.
void BM_Search(benchmark::State& state) {
  App& a = app();
  std::vector<double> command, alone, extra, reply, reply_bytes;
  const LocalNow now = local_now(a.fakes.clock);
  for (const auto& q : kQueries) a.call("search", OrderedJson{{"query", q}}.dump());
  bool command_first = true;
  for (auto _ : state)
    for (const auto& q : kQueries) {
      double through = 0, direct = 0;
      for (int side = 0; side < 2; ++side) {
        const auto t = Clock::now();
        if ((side == 0) == command_first) {
          benchmark::DoNotOptimize(a.call("search", OrderedJson{{"query", q}}.dump()));
          through = ms_since(t);
        } else {
          auto engine = a.handle.state->engine->lock();
          auto r = search_memory(engine->store(), nullptr, q, now, 40, SearchOptions{});
          check(bool(r), "search_memory");
          direct = ms_since(t);
          const auto w = Clock::now();
          const std::string text = dump_compact(to_json(*r));
          reply.push_back(ms_since(w));
          reply_bytes.push_back(static_cast<double>(text.size()));
        }
      }
      command_first = !command_first;
      command.push_back(through);
      alone.push_back(direct);
      extra.push_back(through - direct);
    }
  report(state, command);
  state.counters["alone_p50_ms"] = percentile(alone, 0.50);
  state.counters["alone_p95_ms"] = percentile(alone, 0.95);
  state.counters["extra_p50_ms"] = percentile(extra, 0.50);
  state.counters["extra_p95_ms"] = percentile(extra, 0.95);
  state.counters["reply_p95_ms"] = percentile(reply, 0.95);
  state.counters["reply_p95_kib"] = percentile(reply_bytes, 0.95) / 1024;
}
BENCHMARK(BM_Search)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Timeline(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> calls = {{"timeline", "{}"}};
  std::mt19937_64 rng(3);
  const std::int64_t span = static_cast<std::int64_t>(event_count()) * 86'400'000 / kEventsPerDay;
  for (int i = 0; i < 10; ++i) {
    const std::int64_t at = to_ms(kNewest) - static_cast<std::int64_t>(rng() % span);
    calls.push_back({"timeline", R"({"dayMs": )" + std::to_string(at) + "}"});
    calls.push_back({"timeline", R"({"beforeMs": )" + std::to_string(at) +
                                     R"(, "sources": ["browser", "file"]})"});
  }
  run_calls(state, calls);
}
BENCHMARK(BM_Timeline)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Stats(benchmark::State& state) {
  run_calls(state, {{"stats", "{}"}});
}
BENCHMARK(BM_Stats)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MemorySources(benchmark::State& state) {
  run_calls(state, {{"memory_sources", "{}"}});
}
BENCHMARK(BM_MemorySources)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_WhatWasIDoing(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> calls = {
      {"what_was_i_doing", "{}"},
      {"what_was_i_doing", R"({"query": "yesterday afternoon"})"},
      {"what_was_i_doing", R"({"query": "at 3pm yesterday"})"}};
  std::mt19937_64 rng(5);
  const std::int64_t span = static_cast<std::int64_t>(event_count()) * 86'400'000 / kEventsPerDay;
  for (int i = 0; i < 10; ++i)
    calls.push_back(
        {"what_was_i_doing", R"({"atMs": )" + std::to_string(to_ms(kNewest) - rng() % span) + "}"});
  run_calls(state, calls);
}
BENCHMARK(BM_WhatWasIDoing)->Iterations(10)->Unit(benchmark::kMillisecond);

// Resident set size and its peak, in KiB, from /proc/self/status.
std::pair<long, long> rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long rss = 0, peak = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) peak = std::atol(line.c_str() + 6);
  }
  return {rss, peak};
}

void BM_Export(benchmark::State& state) {
  App& a = app();
  for (auto _ : state) {
    // The peak is measured from here: clear_refs 5 resets the high-water mark to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = rss_kib().first;
    std::atomic<bool> done{false};
    std::vector<double> waits;
    std::thread prober([&] {
      while (!done.load()) {
        const auto t = Clock::now();
        { auto engine = a.handle.state->engine->lock(); }
        waits.push_back(ms_since(t));
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
    const auto t = Clock::now();
    const std::string reply = a.call("export_memory", "{}");
    const double seconds = ms_since(t) / 1000;
    done = true;
    prober.join();
    const fs::path file = path_from_text(Json::parse(reply).get<std::string>());
    state.counters["seconds"] = seconds;
    state.counters["peak_growth_mib"] = static_cast<double>(rss_kib().second - before) / 1024;
    state.counters["max_wait_ms"] = percentile(waits, 1.0);
    state.counters["p99_wait_ms"] = percentile(waits, 0.99);
    state.counters["waits_over_50ms"] =
        static_cast<double>(std::ranges::count_if(waits, [](double w) { return w > 50; }));
    state.counters["file_mib"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
    state.counters["events"] = event_count();
    fs::remove(file);
  }
}
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kSecond);

// On a copy of the memory, with its own application: the deletion changes it.
void BM_DeleteDomain(benchmark::State& state) {
  app();
  vellumark::testing::TempDir copy;
  const fs::path dir = copy.path() / "memory";
  fs::create_directories(dir);
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal"})
    if (fs::exists(corpus_dir(event_count()) / name))
      fs::copy_file(corpus_dir(event_count()) / name, dir / name);
  // On disk before the clock starts: a checkpoint's sync would otherwise write the copy.
  ::sync();
  App fresh(dir);
  for (auto _ : state) {
    // The deletion alone, as the command's first step runs it, on the plain domain.
    double delete_ms = 0;
    std::uint64_t removed = 0;
    {
      auto engine = fresh.handle.state->engine->lock();
      const auto t = Clock::now();
      auto r = delete_where(engine->store(), EventCriteria{.domain = std::string(kForgotten)});
      delete_ms = ms_since(t);
      check(bool(r), "delete_where");
      removed = *r;
    }
    // Then the command on what is left (the subdomain's events went above), which compacts.
    const auto t = Clock::now();
    fresh.call("delete_domain", OrderedJson{{"domain", kForgotten}}.dump());
    state.counters["delete_ms"] = delete_ms;
    state.counters["removed"] = static_cast<double>(removed);
    state.counters["command_with_compaction_ms"] = ms_since(t);
    state.counters["events"] = event_count();
  }
}
BENCHMARK(BM_DeleteDomain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Closed before SQLCipher's own shutdown at exit.
  vellumark::app::app_slot().reset();
  return 0;
}
