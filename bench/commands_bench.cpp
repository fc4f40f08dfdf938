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
//   export_memory  the whole file: seconds, peak memory growth (MiB), and meanwhile the longest
//                  hold of the engine's mutex and the searches' p95 and longest (see watched)
//   delete_domain  removing one event in a thousand: the command's answer, then the compaction
//                  after it until it ends, each with the longest hold and the searches
//                  meanwhile, beside the searches' p95 alone; the store's size before and after;
//                  and the recordings issued meanwhile (a page every 50 ms, recorded as the
//                  page writer records one): their p95 and longest, from asking for the engine
//                  to the event recorded, and the longest part of one under the engine's mutex.
//                  VELLUMARK_BENCH_RECORD_MS sets the interval (0: none).
//
// The memory is built once and reused (the deletion works on a copy).
// VELLUMARK_BENCH_EVENTS sets the size (default 100,000).
// Run: build/release/bench/commands_bench
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bench/command_memory.h"
#include "core/base/path_text.h"
#include "core/search/search.h"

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

// What the rest of the application met while some long work ran: one thread takes the
// engine's mutex every millisecond, another searches through the dispatcher a query at a time
// (after a pause of 20 ms each). The longest wait of the first, leaving out the waits that
// overlapped a search (which holds the mutex itself), is the longest hold of the work (on a
// loaded machine it also holds the time the waiting thread was not scheduled); the searches'
// times are what a page asking meanwhile waited. The first takes the mutex itself, as a
// search does, without the gate that writers pass (engine_mutex.h). With `recording`, a third
// thread records a page every 50 ms as the page writer does: through the gate and the mutex.
struct Watched {
  std::vector<double> waits;       // mutex waits that overlapped no search
  std::vector<double> searches;    // each search issued meanwhile
  std::vector<double> recordings;  // each recording issued meanwhile, wait included
  std::vector<double> recording_holds;  // the part of each under the engine's mutex
};

// A page visit as the page writer makes one, the `n`th of those the benchmark records.
Event recorded_page(std::size_t n, DateTime now) {
  Event e;
  e.timestamp_start = now;
  e.source_type = SourceType::browser;
  e.event_type = EventType::visited;
  e.platform = Platform::other;
  e.application_key = "browser:chromium";
  e.application_name = "Chromium";
  e.url = "https://recorded.example.com/during/" + std::to_string(n);
  e.window_title = "recorded meanwhile " + std::to_string(n);
  return e;
}

// How long the recorder of watched() waits between two pages; 0 for none.
int record_interval_ms() {
  const char* ms = std::getenv("VELLUMARK_BENCH_RECORD_MS");
  return ms ? std::max(0, std::atoi(ms)) : 50;
}

template <class Work>
Watched watched(App& a, Work work, bool recording = false) {
  const int interval = record_interval_ms();
  recording = recording && interval > 0;
  Watched w;
  std::atomic<bool> done{false};
  std::atomic<int> searching{0};  // a search started or ended since this was last cleared
  std::thread recorder([&] {
    for (std::size_t n = 0; recording && !done.load(); ++n) {
      const auto t = Clock::now();
      {
        auto engine = a.handle.state->engine->lock();
        const auto held = Clock::now();
        const DateTime now = a.fakes.clock.now_utc();
        auto r = engine->record(recorded_page(n, now), now);
        check(bool(r), "record a page: " + (r ? std::string() : to_string(r.error())));
        w.recording_holds.push_back(ms_since(held));
      }
      w.recordings.push_back(ms_since(t));
      std::this_thread::sleep_for(milliseconds(interval));
    }
  });
  std::thread prober([&] {
    while (!done.load()) {
      searching.store(0);
      const auto t = Clock::now();
      { auto engine = lock_reading(*a.handle.state->engine); }
      const double waited = ms_since(t);
      if (searching.load() == 0) w.waits.push_back(waited);
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  std::thread searcher([&] {
    for (std::size_t i = 0; !done.load(); ++i) {
      searching.store(1);
      const auto t = Clock::now();
      a.call("search", OrderedJson{{"query", kQueries[i % kQueries.size()]}}.dump());
      w.searches.push_back(ms_since(t));
      searching.store(1);
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  work();
  done = true;
  prober.join();
  searcher.join();
  recorder.join();
  return w;
}

void report_watched(benchmark::State& state, const std::string& what, const Watched& w) {
  state.counters[what + "_max_hold_ms"] = percentile(w.waits, 1.0);
  state.counters[what + "_search_p95_ms"] = percentile(w.searches, 0.95);
  state.counters[what + "_search_max_ms"] = percentile(w.searches, 1.0);
  state.counters[what + "_searches"] = static_cast<double>(w.searches.size());
  if (w.recordings.empty()) return;
  state.counters[what + "_record_p95_ms"] = percentile(w.recordings, 0.95);
  state.counters[what + "_record_max_ms"] = percentile(w.recordings, 1.0);
  state.counters[what + "_record_held_max_ms"] = percentile(w.recording_holds, 1.0);
  state.counters[what + "_records"] = static_cast<double>(w.recordings.size());
}

std::uint64_t store_bytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(dir / name, ec);
    if (!ec) total += size;
  }
  return total;
}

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
    std::string reply;
    double seconds = 0;
    const Watched w = watched(a, [&] {
      const auto t = Clock::now();
      reply = a.call("export_memory", "{}");
      seconds = ms_since(t) / 1000;
    });
    const fs::path file = path_from_text(Json::parse(reply).get<std::string>());
    state.counters["seconds"] = seconds;
    state.counters["peak_growth_mib"] = static_cast<double>(rss_kib().second - before) / 1024;
    report_watched(state, "export", w);
    state.counters["file_mib"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
    state.counters["events"] = event_count();
    fs::remove(file);
  }
}
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kSecond);

// On a copy of the memory, with its own application: the deletion changes it. The command
// answers once the events are gone; the compaction then runs on its own thread, measured until
// it ends. Searches alone first, for the usual figure to compare with.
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
    std::vector<double> alone;
    for (int round = 0; round < 3; ++round)
      for (const auto& q : kQueries) {
        const auto t = Clock::now();
        fresh.call("search", OrderedJson{{"query", q}}.dump());
        if (round > 0) alone.push_back(ms_since(t));
      }
    const double bytes_before = static_cast<double>(store_bytes(dir));
    std::string removed;
    double delete_ms = 0;
    const Watched deleting = watched(
        fresh,
        [&] {
          const auto t = Clock::now();
          removed = fresh.call("delete_domain", OrderedJson{{"domain", kForgotten}}.dump());
          delete_ms = ms_since(t);
        },
        true);
    double compact_s = 0;
    const Watched compacting = watched(
        fresh,
        [&] {
          const auto t = Clock::now();
          while (fresh.handle.state->compaction->busy())
            std::this_thread::sleep_for(milliseconds(5));
          compact_s = ms_since(t) / 1000;
        },
        true);
    state.counters["removed"] = std::stod(removed);
    state.counters["search_alone_p95_ms"] = percentile(alone, 0.95);
    state.counters["delete_ms"] = delete_ms;
    report_watched(state, "delete", deleting);
    state.counters["compact_s"] = compact_s;
    report_watched(state, "compact", compacting);
    state.counters["store_mib_before"] = bytes_before / (1 << 20);
    state.counters["store_mib_after"] = static_cast<double>(store_bytes(dir)) / (1 << 20);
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
