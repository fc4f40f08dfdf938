// The dispatcher and the embedded pages as the application meets them:
//   immediate        a command that does nothing through invoke_handler, answered before it
//                    returns: the dispatcher's own cost; and get_settings, a real one (µs)
//   background       a command that does nothing, from invoke_handler to its reply through
//                    the task pool: the run time's own round trip (µs)
//   bootstrap        on the realistic memory of command_memory.h (ms)
//   largest_asset    the biggest file of the embedded table served as the shell serves it:
//                    one decompression, the type and the policy (ms)
//   whole_table      every file of the table served once, and the slowest file (ms)
//   page_call        a page in the real GtkShell on a private X display calling a command
//                    over and over: the time between the arrivals of consecutive calls,
//                    each sent when the one before was answered, is one whole round trip
//                    (page, shell, "vm-commands", dispatcher, reply, page) (ms)
// VELLUMARK_BENCH_EVENTS sets the memory's size (default 1,000,000).
// Run: build/release/bench/dispatcher_bench
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/command_memory.h"
#include "core/testing/xvfb.h"
#include "desktop/app/config.h"
#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;

const int kDefaultEvents = 1'000'000;

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

void report(benchmark::State& state, const std::vector<double>& v, const std::string& unit) {
  state.counters["p50_" + unit] = percentile(v, 0.50);
  state.counters["p95_" + unit] = percentile(v, 0.95);
  state.counters["max_" + unit] = percentile(v, 1.0);
}

Result<void> do_nothing() {
  return {};
}

// The table with the benchmark's own commands that do nothing, once.
void add_nothing_commands(App& a) {
  if (a.table->find("bench_nothing")) return;
  CommandTable table = command_table();
  table.add(command("bench_nothing", Mode::immediate, &do_nothing));
  table.add(command("bench_nothing_task", Mode::background, &do_nothing));
  a.table = std::make_shared<CommandTable>(std::move(table));
}

void time_calls(benchmark::State& state, std::string_view name) {
  App& a = app();
  add_nothing_commands(a);
  std::vector<double> us;
  for (int i = 0; i < 100; ++i) a.call(name, "{}");
  for (auto _ : state) {
    const auto t = Clock::now();
    benchmark::DoNotOptimize(a.call(name, "{}"));
    us.push_back(us_since(t));
  }
  report(state, us, "us");
}

void BM_Immediate(benchmark::State& state) {
  time_calls(state, "bench_nothing");
}
BENCHMARK(BM_Immediate)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_ImmediateGetSettings(benchmark::State& state) {
  time_calls(state, "get_settings");
}
BENCHMARK(BM_ImmediateGetSettings)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_BackgroundRoundTrip(benchmark::State& state) {
  time_calls(state, "bench_nothing_task");
}
BENCHMARK(BM_BackgroundRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_Bootstrap(benchmark::State& state) {
  App& a = app();
  std::vector<double> ms;
  for (int i = 0; i < 10; ++i) a.call("bootstrap", "{}");
  for (auto _ : state) {
    const auto t = Clock::now();
    benchmark::DoNotOptimize(a.call("bootstrap", "{}"));
    ms.push_back(ms_since(t));
  }
  report(state, ms, "ms");
  state.counters["events"] = event_count();
}
BENCHMARK(BM_Bootstrap)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LargestAsset(benchmark::State& state) {
  const AppConfig& config = app_config();
  std::string_view largest;
  std::size_t largest_size = 0;
  for (const AssetEntry& e : config.page_assets->entries())
    if (auto bytes = config.page_assets->get(e.key); bytes && bytes->size() > largest_size) {
      largest = e.key;
      largest_size = bytes->size();
    }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t = Clock::now();
    auto asset = config.page_asset(largest);
    benchmark::DoNotOptimize(asset);
    ms.push_back(ms_since(t));
  }
  report(state, ms, "ms");
  state.counters["bytes"] = static_cast<double>(largest_size);
  state.SetLabel(std::string(largest));
}
BENCHMARK(BM_LargestAsset)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_WholeTable(benchmark::State& state) {
  const AppConfig& config = app_config();
  std::vector<double> ms;
  double bytes = 0, stored = 0, slowest = 0;
  std::string_view slowest_key;
  for (auto _ : state) {
    bytes = stored = 0;
    const auto t = Clock::now();
    for (const AssetEntry& e : config.page_assets->entries()) {
      const auto one = Clock::now();
      auto asset = config.page_asset(e.key);
      if (const double took = ms_since(one); took > slowest) slowest = took, slowest_key = e.key;
      check(bool(asset), "serve " + std::string(e.key));
      bytes += static_cast<double>(asset->bytes.size());
      stored += static_cast<double>(e.stream.size());
    }
    ms.push_back(ms_since(t));
  }
  // The file that took longest to serve (its stream the most work to decode), at its worst.
  state.counters["slowest_file_ms"] = slowest;
  state.SetLabel("slowest " + std::string(slowest_key));
  report(state, ms, "ms");
  state.counters["files"] = static_cast<double>(config.page_assets->entries().size());
  state.counters["bytes"] = bytes;
  state.counters["stored_bytes"] = stored;
}
BENCHMARK(BM_WholeTable)->Iterations(50)->Unit(benchmark::kMillisecond);

// What the page's calls left: the arrival of each, and the page's own figure for the call.
struct Ticks {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> arrivals;
  Json page_report;
  bool reported = false;
};

Ticks& ticks() {
  static Ticks t;
  return t;
}

Result<void> t_tick() {
  std::lock_guard lock(ticks().mutex);
  ticks().arrivals.push_back(Clock::now());
  return {};
}

Result<void> t_report(Json report) {
  std::lock_guard lock(ticks().mutex);
  ticks().page_report = std::move(report);
  ticks().reported = true;
  ticks().changed.notify_all();
  return {};
}

constexpr int kPageCalls = 1000;

// The page calls t_tick back to back, then get_settings timed by the page itself (WebKit's
// clock is coarse, so that figure is a cross-check), and reports.
constexpr std::string_view kPageScript = R"JS(
const v = window.__VELLUMARK__;
for (let i = 0; i < 1000; i++) await v.invoke('t_tick');
const samples = [];
for (let i = 0; i < 200; i++) {
  const t = performance.now();
  await v.invoke('get_settings');
  samples.push(performance.now() - t);
}
await v.invoke('t_report', { report: { samples } });
)JS";

std::optional<EmbeddedAsset> page_asset(std::string_view path) {
  if (path == "/index.html")
    return EmbeddedAsset{"text/html",
                         "<!doctype html><script type=\"module\" src=\"bench.js\"></script>"};
  if (path == "/bench.js") return EmbeddedAsset{"text/javascript", std::string(kPageScript)};
  return std::nullopt;
}

void BM_PageCall(benchmark::State& state) {
  App& a = app();
  for (auto _ : state) {
    vellumark::testing::Xvfb xvfb;
    vellumark::testing::DbusDaemon bus;
    vellumark::testing::TempDir home;
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    const AppConfig& config = app_config();
    GtkShell shell(GtkShellConfig{config.identifier,
                                  config.main_window,
                                  config.content_security_policy,
                                  page_asset,
                                  {},
                                  "vellumark",
                                  config.page_windows,
                                  config.page_permissions});
    CommandTable table = command_table();
    table.add(command("t_tick", Mode::immediate, &t_tick));
    table.add(command("t_report", Mode::immediate, &t_report, {"report"}));
    const Dispatcher dispatcher{std::make_shared<const CommandTable>(std::move(table)), &a.runtime};
    const AppHandle handle{&shell, &a.fakes.platform, a.handle.state};
    shell.set_command_handler(
        [&](PageCall call) { answer_page_call(dispatcher, handle, std::move(call)); });
    std::thread waiter;
    bool reported = false;
    shell.run(
        [&]() -> Result<void> {
          waiter = std::thread([&] {
            std::unique_lock lock(ticks().mutex);
            reported = ticks().changed.wait_for(lock, 300s, [] { return ticks().reported; });
            lock.unlock();
            shell.exit(0);
          });
          return {};
        },
        {}, {}, [] {});
    waiter.join();
    check(reported, "the page did not report");
    std::vector<double> round_trips;
    const auto& t = ticks().arrivals;
    for (std::size_t i = 1; i < t.size(); ++i)
      round_trips.push_back(std::chrono::duration<double, std::milli>(t[i] - t[i - 1]).count());
    report(state, round_trips, "ms");
    std::vector<double> page;
    for (const Json& s : ticks().page_report["samples"]) page.push_back(s.get<double>());
    state.counters["page_get_settings_p50_ms"] = percentile(page, 0.5);
    state.counters["page_get_settings_p95_ms"] = percentile(page, 0.95);
    state.counters["calls"] = static_cast<double>(t.size());
    check(t.size() == kPageCalls, "the page made " + std::to_string(t.size()) + " calls");
  }
}
BENCHMARK(BM_PageCall)->Iterations(1)->Unit(benchmark::kMillisecond);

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
