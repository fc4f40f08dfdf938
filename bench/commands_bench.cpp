// The memory commands as the pages call them, through the dispatcher (invoke_handler and its
// run time, JSON in and out), on an encrypted memory shaped like a real one: a 60,000-word
// vocabulary with Zipf frequencies, text lengths with a long tail (median about 600
// characters, 5% between 5,000 and 20,000), about 1,400 events a day of pages, files,
// screenshots, copied text, notes and application switches, one activity thread per 60
// events, and a site with one event in a thousand for the deletion. Keyword search only.
//
// Reports, each with p50/p95 (milliseconds) over its calls:
//   search         the command against search_memory alone on the same queries (extra_p95)
//   timeline       the newest 200, a day's 200, and 200 before a moment
//   stats, memory_sources
//   what_was_i_doing  around a moment, and for a question naming a period
//   export_memory  the whole file: seconds, peak memory growth (MiB), and the longest time a
//                  prober waited for the engine's mutex meanwhile (max_wait_ms)
//   delete_domain  removing one event in a thousand, the deletion apart from its compaction
//
// The memory is built once into $TMPDIR/vellumark-commands-corpus-<events> and reused (the
// deletion works on a copy). VELLUMARK_BENCH_EVENTS sets the size (default 100,000).
// Run: build/release/bench/commands_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/path_text.h"
#include "core/record/deletion.h"
#include "core/record/engine.h"
#include "core/search/search.h"
#include "core/store/store.h"
#include "core/testing/corpus.h"
#include "core/testing/test_store.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/table.h"
#include "desktop/platform/fake/fake_facilities.h"
#include "desktop/platform/fake/recording_shell.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kEventsPerDay = 1400;
constexpr int kEventsPerThread = 60;
const DateTime kNewest = DateTime(milliseconds(1'773'223'200'000));  // 2026-03-11T10:00Z
constexpr const char* kForgotten = "forget-me.example.net";

constexpr vellumark::testing::PlacedWord kPlaced[] = {
    {"report", 200},    {"meeting", 400},   {"invoice", 820},      {"travel", 850},
    {"contract", 1200}, {"hotel", 1400},    {"flight", 1700},      {"budget", 800},
    {"receipt", 3800},  {"passport", 7000}, {"kubernetes", 25000}, {"recipe", 4000}};

const vellumark::testing::ZipfVocabulary& vocabulary() {
  static const vellumark::testing::ZipfVocabulary v(60'000, kPlaced, 17);
  return v;
}

int event_count() {
  const char* n = std::getenv("VELLUMARK_BENCH_EVENTS");
  return n ? std::max(1000, std::atoi(n)) : 100'000;
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }
}

Event make_event(std::mt19937_64& rng, int index, DateTime at) {
  const auto& v = vocabulary();
  Event e;
  e.timestamp_start = at;
  e.timestamp_end = at + milliseconds(20'000 + rng() % 200'000);
  e.platform = Platform::macos;
  const int kind = static_cast<int>(rng() % 100);
  if (index % 1000 == 7) {
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.url = "https://" + std::string(rng() % 2 ? "" : "www.") + kForgotten + "/p/" +
            std::to_string(index);
    e.window_title = v.text(rng, 30);
  } else if (kind < 40) {
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.application_key = "com.google.Chrome";
    e.application_name = "Google Chrome";
    e.url = "https://site" + std::to_string(rng() % 400) + ".example.org/" + std::to_string(index);
    e.window_title = v.text(rng, 40);
    e.extracted_text = v.text(rng, vellumark::testing::long_tail_length(rng));
  } else if (kind < 65) {
    e.source_type = rng() % 4 == 0 ? SourceType::download : SourceType::file;
    e.event_type =
        e.source_type == SourceType::download ? EventType::downloaded : EventType::modified;
    e.file_path = "/home/me/Documents/" + v.draw(rng) + "_" + std::to_string(index % 997) + ".pdf";
    e.extracted_text = v.text(rng, vellumark::testing::long_tail_length(rng));
    e.metadata = Json{{"size", index}};
  } else if (kind < 75) {
    e.source_type = SourceType::screenshot;
    e.event_type = EventType::captured;
    e.screenshot_reference = "/home/me/Pictures/Screenshot " + std::to_string(index) + ".png";
    e.extracted_text = v.text(rng, vellumark::testing::long_tail_length(rng, 400));
  } else if (kind < 85) {
    e.source_type = SourceType::clipboard;
    e.event_type = EventType::copied;
    e.application_key = "org.gnome.TextEditor";
    e.extracted_text = v.text(rng, vellumark::testing::long_tail_length(rng, 120, 1.29, 5));
  } else if (kind < 87) {
    e.source_type = SourceType::note;
    e.event_type = EventType::modified;
    e.window_title = v.text(rng, 20);
    e.extracted_text = v.text(rng, vellumark::testing::long_tail_length(rng));
    e.sensitivity_flags = kFlagNote;
  } else {
    e.source_type = SourceType::application;
    e.event_type = EventType::switched;
    const int app = static_cast<int>(rng() % 240);
    e.application_key = "org.example.app" + std::to_string(app);
    e.application_name = "App " + std::to_string(app);
    e.window_title = v.text(rng, 30);
  }
  return e;
}

void build_memory(const fs::path& dir, int count) {
  auto store = Store::open(dir, vellumark::testing::test_key());
  check(bool(store), "open " + dir.string());
  std::mt19937_64 rng(42);
  const auto step = milliseconds(86'400'000 / kEventsPerDay);
  const DateTime first = kNewest - step * count;
  std::vector<std::int64_t> thread_ids;
  DateTime thread_start = first;
  std::int64_t next_thread = 1;
  for (int start = 0; start < count; start += 5000) {
    auto tx = Transaction::begin(store->conn());
    check(bool(tx), "begin");
    for (int i = start; i < std::min(count, start + 5000); ++i) {
      const DateTime at = first + step * i + milliseconds(rng() % 30'000);
      auto id = store->insert_event(make_event(rng, i, at));
      check(bool(id), "insert");
      if (thread_ids.empty()) thread_start = at;
      thread_ids.push_back(*id);
      if (thread_ids.size() == kEventsPerThread) {
        check(bool(store->conn().execute(
                  "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, "
                  "apps, confidence) VALUES (?, ?, ?, ?, ?, '[\"report\",\"budget\"]', "
                  "'[\"site1.example.org\"]', '[\"App 3\"]', 0.72)",
                  next_thread, vocabulary().text(rng, 25), to_ms(thread_start), to_ms(at),
                  R"({"web_pages":20,"screenshots":5,"documents":3,"downloads":1,)"
                  R"("files_modified":4,"searches":0,"app_switches":9,"active_minutes":35,)"
                  R"("kind":"work"})")),
              "thread");
        for (std::int64_t e : thread_ids)
          check(
              bool(store->conn().execute(
                  "INSERT INTO thread_events (thread_id, event_id) VALUES (?, ?)", next_thread, e)),
              "thread event");
        ++next_thread;
        thread_ids.clear();
      }
    }
    check(bool(tx->commit()), "commit");
    std::fprintf(stderr, "building %d events: %d\r", count, std::min(count, start + 5000));
  }
  std::fprintf(stderr, "\n");
  check(bool(store->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)")), "checkpoint");
}

fs::path corpus_dir(int count) {
  return fs::temp_directory_path() / ("vellumark-commands-corpus-" + std::to_string(count));
}

// The application as the pages meet it: the state with its engine on the memory, the fake
// desktop, the real table and run time.
struct App {
  FakeFacilities fakes;
  RecordingShell shell;
  TaskRuntime runtime;
  AppHandle handle;
  std::shared_ptr<CommandTable> table = std::make_shared<CommandTable>(command_table());
  vellumark::testing::TempDir downloads;

  explicit App(const fs::path& dir) {
    auto store = Store::open(dir, vellumark::testing::test_key());
    check(bool(store), "open the memory");
    auto engine = Engine::create(std::move(*store), nullptr);
    check(bool(engine), "engine");
    auto state = std::make_shared<AppState>();
    state->data_dir = dir;
    state->engine = share_engine(std::move(*engine));
    fakes.clock.set_utc(kNewest + hours(1));
    fakes.folders.folders.downloads = downloads.path();
    handle = AppHandle{&shell, &fakes.platform, state};
  }
  ~App() { runtime.stop(std::chrono::seconds(60)); }

  // One call, waited for; exits on a rejection (a benchmark of failures measures nothing).
  std::string call(std::string_view name, std::string args) {
    std::promise<PageReply> replied;
    PageCall c;
    c.name = std::string(name);
    c.args = std::move(args);
    c.window = "main";
    c.reply = [&replied](PageReply r) { replied.set_value(std::move(r)); };
    const Dispatcher dispatcher{table, &runtime};
    check(invoke_handler(dispatcher, handle, c), "not a command: " + std::string(name));
    PageReply r = replied.get_future().get();
    check(r.ok, std::string(name) + " failed: " + r.json);
    return std::move(r.json);
  }
};

std::unique_ptr<App>& app_slot() {
  static std::unique_ptr<App> app;
  return app;
}

App& app() {
  if (!app_slot()) {
    const int count = event_count();
    const fs::path dir = corpus_dir(count);
    if (!fs::exists(dir / "ready")) {
      fs::remove_all(dir);
      build_memory(dir, count);
      std::ofstream(dir / "ready") << "1";
    }
    app_slot() = std::make_unique<App>(dir);
  }
  return *app_slot();
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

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

void BM_Search(benchmark::State& state) {
  App& a = app();
  std::vector<double> command, alone;
  const LocalNow now = local_now(a.fakes.clock);
  for (const auto& q : kQueries) a.call("search", OrderedJson{{"query", q}}.dump());
  for (auto _ : state)
    for (const auto& q : kQueries) {
      auto t = Clock::now();
      benchmark::DoNotOptimize(a.call("search", OrderedJson{{"query", q}}.dump()));
      command.push_back(ms_since(t));
      t = Clock::now();
      {
        auto engine = a.handle.state->engine->lock();
        auto r = search_memory(engine->store(), nullptr, q, now, 40, SearchOptions{});
        check(bool(r), "search_memory");
        benchmark::DoNotOptimize(r->total);
      }
      alone.push_back(ms_since(t));
    }
  report(state, command);
  state.counters["alone_p50_ms"] = percentile(alone, 0.50);
  state.counters["alone_p95_ms"] = percentile(alone, 0.95);
  state.counters["extra_p95_ms"] = percentile(command, 0.95) - percentile(alone, 0.95);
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
    double max_wait = 0;
    std::thread prober([&] {
      while (!done.load()) {
        const auto t = Clock::now();
        { auto engine = a.handle.state->engine->lock(); }
        max_wait = std::max(max_wait, ms_since(t));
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
    state.counters["max_wait_ms"] = max_wait;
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
  App fresh(dir);
  for (auto _ : state) {
    // The deletion alone, as the command's first step runs it, on the plain domain.
    double delete_ms = 0;
    std::uint64_t removed = 0;
    {
      auto engine = fresh.handle.state->engine->lock();
      const auto t = Clock::now();
      auto r = delete_where(
          engine->store(), "domain = ? OR domain LIKE ? ESCAPE '\\'",
          std::vector<SqlValue>{std::string(kForgotten), "%." + std::string(kForgotten)});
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
