// The insight commands as the pages call them, through the real dispatcher on an encrypted
// memory of a year of use: 1,000,000 events (about 2,740 a day, 2,000 copies a week among
// them), 3,650 activity threads, the search figures of the year, the daily counters and one
// screenshot whose words were read at capture. Each command is timed from the call to its
// answer; the immediate ones hold the engine's mutex for nearly all of that time.
// Run: build/release/bench/insight_commands_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/base/sqlite.h"
#include "core/base/time.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using vellumark::testing::app_switch;
using vellumark::testing::file_event;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;

constexpr int kEvents = 1'000'000;
constexpr std::int64_t kDayMs = 86'400'000;
// kDayMs is a 64-bit value, so the product is computed in 64 bits; 31,536,000,000 would not fit in
// a 32-bit int.
constexpr std::int64_t kYearMs = 365 * kDayMs;
constexpr int kThreadsPerDay = 10;
constexpr int kEventsPerThread = 20;
constexpr int kSearchesPerDay = 30;
constexpr int kStoredLines = 80;

const char* const kApps[] = {
    "firefox",     "org.gnome.Nautilus", "code",  "gnome-terminal", "libreoffice",
    "thunderbird", "org.gnome.eog",      "slack", "gimp",           "evince"};
const char* const kBrowsers[] = {"chrome", "firefox", "edge", "brave"};

// The constructor does the whole fill. Events go in first because thread members refer to their
// ids, and the screenshot goes in after the bulk so that its id can be kept for the grab_text
// benchmark.
struct Memory {
  CommandHarness h;
  // Members are initialised in the order they are declared, so h has to stay above this line: its
  // clock must exist before it is read here.
  std::int64_t now_ms = to_ms(h.clock.now_utc());
  std::int64_t shot_id = 0;
  std::string busy_day;  // reopen_prepare's arguments for yesterday, a whole local day

  Memory() {
    std::mt19937 rng(11);
    auto engine = h.engine();
    Store& store = engine->store();
    Connection& conn = store.conn();
    // One transaction spans the whole fill. Without it SQLite would commit each of the thread and
    // search inserts below on its own, which is far slower.
    auto tx = Transaction::begin(conn).value();
    const std::int64_t first = now_ms - kYearMs;
    // The division is exact: 31,536,000,000 / 1,000,000 = 31,536 ms between events. The last event
    // therefore starts 31,536 ms before now_ms, and none lies in the future.
    const std::int64_t step = kYearMs / kEvents;
    for (int i = 0; i < kEvents; ++i) {
      const DateTime start{std::chrono::milliseconds(first + i * step)};
      const int kind = i % 20;  // two in twenty are copies: 2,000 a week
      Event e;
      // The branches split each run of twenty events by kind: 7 page visits, 3 application
      // switches, 2 file changes, and 1 download, 1 screenshot, 2 copies, 1 system event and 3
      // opened documents. Moving a bound changes how many rows the commands have to go through.
      if (kind < 7) {
        e = page_visit(start,
                       "https://site" + std::to_string(rng() % 2000) + ".example/page/" +
                           std::to_string(rng() % 10),
                       "A page " + std::to_string(i));
        e.application_key = std::string("browser:") + kBrowsers[rng() % 4];
      } else if (kind < 10) {
        const char* app = kApps[rng() % 10];
        e = app_switch(start, app, std::string(app) + " app", "Window " + std::to_string(i));
        // A switch lasts 5 to 604 seconds while the next event starts after about 31.5, so many of
        // these intervals overlap later events.
        e.timestamp_end = start + std::chrono::seconds(5 + rng() % 600);
      } else if (kind < 12) {
        e = file_event(start, kind == 10 ? EventType::created : EventType::modified,
                       "/home/u/Documents/file " + std::to_string(rng() % 30'000) + ".odt");
      } else if (kind == 12) {
        e = file_event(start, EventType::downloaded,
                       "/home/u/Downloads/d" + std::to_string(i) + ".pdf");
        e.source_type = SourceType::download;
      } else if (kind == 13) {
        e = make_event(SourceType::screenshot, EventType::captured, start);
        e.screenshot_reference = "/home/u/Pictures/Screenshot " + std::to_string(i) + ".png";
      } else if (kind < 16) {
        e = make_event(SourceType::clipboard, EventType::copied, start);
        // The second form ends in the event's index, which BM_CopiedTextListQuery relies on: its
        // phrase "order number 99" occurs in copies such as 990,015. Indexes from 990,000 up cover
        // the last 3.65 days and hold 500 such copies.
        e.extracted_text = kind == 14 ? "ORD-" + std::to_string(rng() % 100'000)
                                      : "Copied text about an order number " + std::to_string(i);
        e.application_name = "Firefox";
      } else if (kind == 16) {
        e = make_event(SourceType::system, EventType::active, start);
      } else {
        e = file_event(start, EventType::opened,
                       "/home/u/Documents/doc " + std::to_string(rng() % 5'000) + ".pdf");
        e.source_type = SourceType::document;
      }
      (void)store.insert_event(e);
    }

    // Threads of a year, each of its own events, ten a day.
    auto thread = conn.prepare(
                          "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, "
                          "domains, apps, confidence) VALUES (?1, ?2, ?3, ?4, '{}', '[]', '[]', "
                          "'[]', 1)")
                      .value();
    auto member =
        conn.prepare("INSERT INTO thread_events (thread_id, event_id) VALUES (?1, ?2)").value();
    const int threads = 365 * kThreadsPerDay;
    for (int t = 1; t <= threads; ++t) {
      // Ends are 31,536,000,000 / 3,650 = 8,640,000 ms apart, or 2.4 hours, and each thread lasts
      // one hour, so threads never overlap. Counting t from 1 puts the last end exactly at now_ms.
      const std::int64_t end = first + t * (kYearMs / threads);
      (void)thread.bind_all(std::int64_t{t}, "Project " + std::to_string(rng() % 60),
                            end - 3'600'000, end);
      (void)thread.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // prepared insert is reset before its next round.
      thread.reset();
      // Members are drawn from ids 1 to kEvents, which counts on the events above being numbered
      // from 1. The draw ignores the thread's own hour, so its members are scattered over the
      // year.
      for (int k = 0; k < kEventsPerThread; ++k) {
        (void)member.bind_all(std::int64_t{t}, static_cast<std::int64_t>(1 + rng() % kEvents));
        (void)member.run();
        member.reset();
      }
    }

    // The search figures and daily counters of the year.
    auto search = conn.prepare("INSERT INTO search_log (ts, results) VALUES (?1, ?2)").value();
    auto found = conn.prepare(
                         "INSERT INTO search_found (ts, search_id, rank, ms, is_file) VALUES "
                         "(?1, ?2, ?3, ?4, ?5)")
                     .value();
    for (int d = 0; d < 365; ++d) {
      const std::int64_t day = first + d * kDayMs;
      // Searches are a minute apart, each with a find logged five seconds later. The find takes
      // its search_id from last_insert_rowid, so the search must be inserted immediately before
      // it, with no other insert between. Two finds in three are files, 20 of the 30 a day.
      for (int s = 0; s < kSearchesPerDay; ++s) {
        (void)search.bind_all(day + s * 60'000, static_cast<std::int64_t>(rng() % 40));
        (void)search.run();
        search.reset();
        (void)found.bind_all(day + s * 60'000 + 5'000, conn.last_insert_rowid(),
                             static_cast<std::int64_t>(1 + rng() % 5),
                             static_cast<std::int64_t>(rng() % 90'000), std::int64_t{s % 3 != 0});
        (void)found.run();
        found.reset();
      }
      // The last day filled is 24 hours before now_ms, since d stops at 364.
      const std::string key = day_key(DateTime(std::chrono::milliseconds(day)));
      (void)store.kv_set("lib:found:" + key, std::to_string(rng() % 9));
      (void)store.kv_set("lib:clip_skipped:" + key, std::to_string(rng() % 4));
    }

    // A screenshot whose words were read at capture.
    Event shot = make_event(SourceType::screenshot, EventType::captured,
                            h.clock.now_utc() - std::chrono::hours(1));
    shot.screenshot_reference = "/home/u/Pictures/receipt.png";
    // The 80 lines are stacked without overlap: y runs from 0.00 to 0.79 in steps of 0.01, which
    // is also the height. The k % 7 in the text keeps the day between 1 and 7, so the date stays
    // valid after the fixed "0".
    Json lines = Json::array();
    for (int k = 0; k < kStoredLines; ++k)
      lines.push_back(
          {{"text", "Order ORD-" + std::to_string(1000 + k) + " total $" + std::to_string(k) +
                        ".50 on 2026-03-0" + std::to_string(1 + k % 7)},
           {"x", 0.05},
           {"y", k / 100.0},
           {"w", 0.6},
           {"h", 0.01}});
    shot.metadata = Json{{"ocr_lines", lines}};
    shot_id = store.insert_event(shot).value();
    (void)tx.commit();

    // Integer division drops the time of day, giving midnight UTC of the day before. With now_ms =
    // 200,000,000 the quotient is 2, so the day starts at 86,400,000 and ends at 172,799,999, its
    // last millisecond.
    const std::int64_t yesterday = (now_ms / kDayMs - 1) * kDayMs;
    busy_day = R"({"startMs": )" + std::to_string(yesterday) + R"(, "endMs": )" +
               std::to_string(yesterday + kDayMs - 1) + "}";
  }
};

// Built on the first call and then shared by all the benchmarks here, because the library may run
// a benchmark function several times while it settles the iteration count. Anything a command
// writes stays in place for those that run later.
Memory& memory() {
  // Destroyed at exit, which removes its folder: the memory is several hundred megabytes.
  static Memory m;
  return m;
}

void call(benchmark::State& state, const std::string& name, const std::string& args) {
  // Fetched before the loop so that the fill, which happens if this is the first use, is not
  // timed.
  Memory& m = memory();
  for (auto _ : state) {
    auto answer = m.h.call(name, args);
    // A failed command reports its answer as the error text. The library allows leaving this kind
    // of loop early only once SkipWithError has been called, so the two must stay together in this
    // order.
    if (!answer.ok) {
      state.SkipWithError(answer.json.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer.json);
  }
}

void BM_WeekRecap(benchmark::State& state) {
  call(state, "week_recap", "{}");
}
void BM_CopiedTextList(benchmark::State& state) {
  call(state, "copied_text_list", "{}");
}
void BM_CopiedTextListQuery(benchmark::State& state) {
  call(state, "copied_text_list", R"({"query": "order number 99"})");
}
void BM_ReopenPrepareBusyDay(benchmark::State& state) {
  call(state, "reopen_prepare", memory().busy_day);
}
// What a hostile or unlucky page can ask for: a search of every copy of the year that
// matches none, and the plan of the whole year.
void BM_CopiedTextListYearNoMatch(benchmark::State& state) {
  call(state, "copied_text_list", R"({"days": 400, "query": "nothing copied holds this"})");
}
void BM_ReopenPrepareYear(benchmark::State& state) {
  call(state, "reopen_prepare",
       R"({"startMs": 0, "endMs": )" + std::to_string(memory().now_ms) + "}");
}
void BM_StatsSearch(benchmark::State& state) {
  call(state, "stats_search", R"({"results": 12})");
}
void BM_StatsFound(benchmark::State& state) {
  // Every iteration reports the same find, so after the first call the command is given one it has
  // already received.
  call(state, "stats_found", R"({"searchId": 7, "rank": 2, "ms": 1800, "isFile": true})");
}
void BM_GrabTextStoredLines(benchmark::State& state) {
  call(state, "grab_text", R"({"eventId": )" + std::to_string(memory().shot_id) + "}");
}

// None of these sets UseRealTime, so iteration counts follow the CPU time of the benchmark's own
// thread; work a command does on another thread shows only in the wall time column.
BENCHMARK(BM_WeekRecap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiedTextList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiedTextListQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenPrepareBusyDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiedTextListYearNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenPrepareYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatsFound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabTextStoredLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark::app

BENCHMARK_MAIN();
