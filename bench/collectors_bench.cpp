// The files collector taking in one burst of 4,000 new files (every one recorded), and the
// first scan's walk and classification over 100,000 files without its pauses.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "core/testing/temp_dir.h"
#include "desktop/collectors/existing.h"
#include "desktop/collectors/files.h"
#include "desktop/platform/linux/file_marks.h"
#include "desktop/platform/linux/file_status.h"
#include "desktop/platform/linux/inotify_watcher.h"
#include "desktop/platform/linux/system_clock.h"

namespace fs = std::filesystem;
using namespace vellumark;
using namespace vellumark::app;
using namespace std::chrono_literals;

namespace {

// User plus system time of the whole process, every thread included, so the work of a collector's
// own threads counts too. It is a running total since the process began, so callers subtract two
// readings: 2 s and 500,000 microseconds read as 2.5.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A failure to create or write is silent. In the burst benchmark a file that was not created shows
// only as a "recorded" figure below 4,000, after the full wait.
void write_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, "x", 1);
  ::close(fd);
}

// Time from the end of the burst until the last of its 4,000 events was sent (the 3-second
// settling included), and the CPU the whole process spent from the burst's start to then.
void BM_FilesBurstOf4000(benchmark::State& state) {
  // The facilities hold plain pointers to these objects, so they are declared outside the loop and
  // outlive each collector and its threads.
  SystemClock clock;
  SystemSleeper sleeper;
  InotifyWatchers watchers;
  XattrFileMarks marks;
  Facilities platform;
  platform.clock = &clock;
  platform.sleeper = &sleeper;
  platform.file_watchers = &watchers;
  platform.file_marks = &marks;
  double seconds_after_burst = 0, cpu = 0, recorded = 0;
  for (auto _ : state) {
    vellumark::testing::TempDir dir;
    const fs::path folder = dir / "Documents";
    // Made before the collector starts, so the burst consists of files alone, with no new folder
    // to discover in the middle of it.
    fs::create_directories(folder / "burst");
    auto [tx, rx] = make_channel<Event>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FilesCollector collector(FilesConfig{{folder}, {}, std::nullopt}, platform);
    auto threads = collector.start(tx, stop);
    if (!threads) {
      state.SkipWithError("the collector did not start");
      return;
    }
    const double cpu_before = process_cpu_seconds();
    for (int i = 0; i < 4000; ++i) write_small_file(folder / "burst" / ("f" + std::to_string(i)));
    const auto burst_end = std::chrono::steady_clock::now();
    // A set of paths, so a second event for the same file does not count towards the 4,000.
    std::set<std::string> seen;
    // The loop gives up 60 seconds after the burst. The 100 ms receive returns often enough for
    // this to be checked even when no events arrive.
    auto deadline = burst_end + 60s;
    while (seen.size() < 4000 && std::chrono::steady_clock::now() < deadline)
      if (auto e = rx.recv_for(100ms)) seen.insert(*e->file_path);
    const auto done = std::chrono::steady_clock::now();
    cpu += process_cpu_seconds() - cpu_before;
    seconds_after_burst += std::chrono::duration<double>(done - burst_end).count();
    recorded += static_cast<double>(seen.size());
    // The clock and CPU readings are already taken, so this shutdown is outside the counters,
    // though inside the benchmark's own time. The joins come before the channel and the folder go
    // out of scope.
    stop->store(true);
    for (auto& t : *threads) t.join();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["recorded"] = recorded / n;
  state.counters["s_after_burst"] = seconds_after_burst / n;
  state.counters["cpu_s"] = cpu / n;
}
BENCHMARK(BM_FilesBurstOf4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tree of 100,000 files in 1,000 folders, made once.
const fs::path& hundred_thousand_files() {
  // Declared before root, whose initializer uses it.
  static vellumark::testing::TempDir dir;
  static const fs::path root = [] {
    const fs::path r = dir / "Documents";
    for (int d = 0; d < 1000; ++d) {
      // Fifty folders to a project, so 20 projects: folder-137 lies in project-2.
      const fs::path folder =
          r / ("project-" + std::to_string(d / 50)) / ("folder-" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < 100; ++f) {
        // The test for tens comes first, so 0, 30, 60 and 90 are images. Each folder gets 10 .png,
        // 30 .pdf and 60 .txt files.
        const char* ext = f % 10 == 0 ? ".png" : f % 3 == 0 ? ".pdf" : ".txt";
        write_small_file(folder /
                         ((f % 10 == 0 ? "Screenshot " : "file ") + std::to_string(f) + ext));
      }
    }
    return r;
  }();
  return root;
}

void BM_ScanWalkAndClassify100k(benchmark::State& state) {
  // Fetched before the loop, so writing the tree is not timed.
  const fs::path& root = hundred_thousand_files();
  StatxFileStatus status;
  XattrFileMarks marks;
  PrivacySettings settings;
  std::atomic<bool> quitting{false};
  std::size_t events = 0;
  for (auto _ : state) {
    const DateTime now = system_now();
    auto found = walk_folders({root.string()}, settings, status, quitting, now);
    // The cutoff is a year back, so files written during this run fall well inside it.
    auto candidates = choose_candidates(std::move(found), now - 365 * 24h);
    // Reset each time, so the "files" counter is the number of candidates in the last iteration,
    // not a sum over all of them.
    events = 0;
    for (const FoundFile& f : candidates) {
      Event e = past_item_event(f, std::nullopt, marks);
      benchmark::DoNotOptimize(e);
      ++events;
    }
  }
  state.counters["files"] = static_cast<double>(events);
}
BENCHMARK(BM_ScanWalkAndClassify100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
