/*
 * Generates a store's events from fixed random seeds, writes them into an encrypted database, and
 * wraps that in an application whose commands the benchmarks call. The way in is app(): its first
 * call finds or builds the corpus folder and opens it, and later calls return the same App until
 * app_slot() is reset. App::call passes a command name and JSON arguments to the dispatcher and
 * blocks until the reply. A failed step ends the program through check() instead of skewing a
 * figure. Everything sits in an unnamed namespace, so each source file that includes this has its
 * own App and vocabulary.
 */
#pragma once
// The memory of the command benchmarks: an encrypted store shaped like a real one, called
// through the dispatcher (invoke_handler and its run time, JSON in and out) with the fake
// desktop. A 60,000-word vocabulary with Zipf frequencies, text lengths with a long tail
// (median about 600 characters, 5% between 5,000 and 20,000), about 1,400 events a day of
// pages, files, screenshots, copied text, notes and application switches, one activity
// thread per 60 events, and a site with one event in a thousand for the deletion.
//
// The memory is built once into $TMPDIR/vellumark-commands-corpus-<events> and reused by
// every benchmark that includes this. VELLUMARK_BENCH_EVENTS sets the size (default
// `default_events` of the includer).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "core/engine/engine.h"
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

// The size when VELLUMARK_BENCH_EVENTS is not set; each benchmark program defines it.
extern const int kDefaultEvents;

// Also sets the spacing of events: 86,400,000 / 1,400 gives 61,714 ms, so 100,000 events reach
// back about 71 days from kNewest.
constexpr int kEventsPerDay = 1400;
constexpr int kEventsPerThread = 60;
const DateTime kNewest = DateTime(milliseconds(1'773'223'200'000));  // 2026-03-11T10:00Z
constexpr const char* kForgotten = "forget-me.example.net";

// Words that the search benchmark asks for, put into the vocabulary so that the generated texts
// can contain them.
constexpr vellumark::testing::PlacedWord kPlaced[] = {
    {"report", 200},    {"meeting", 400},   {"invoice", 820},      {"travel", 850},
    {"contract", 1200}, {"hotel", 1400},    {"flight", 1700},      {"budget", 800},
    {"receipt", 3800},  {"passport", 7000}, {"kubernetes", 25000}, {"recipe", 4000}};

const vellumark::testing::ZipfVocabulary& vocabulary() {
  static const vellumark::testing::ZipfVocabulary v(60'000, kPlaced, 17);
  return v;
}

// Text that is not a number reads as 0 and becomes 1,000, not the default. The floor of 1,000 also
// ensures at least one event for the kForgotten site, at index 7.
int event_count() {
  const char* n = std::getenv("VELLUMARK_BENCH_EVENTS");
  return n ? std::max(1000, std::atoi(n)) : kDefaultEvents;
}

// Leaves through std::exit, so destructors of the callers' locals do not run.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }
}

// The draws from rng happen in a fixed order, so the same seed gives the same events. Adding,
// removing or moving a draw changes every event after it.
Event make_event(std::mt19937_64& rng, int index, DateTime at) {
  const auto& v = vocabulary();
  Event e;
  e.timestamp_start = at;
  e.timestamp_end = at + milliseconds(20'000 + rng() % 200'000);
  e.platform = Platform::macos;
  // Drawn once and compared with rising limits, giving roughly 40% pages, 25% files, 10%
  // screenshots, 10% copied text, 2% notes and 13% application switches.
  const int kind = static_cast<int>(rng() % 100);
  // Chosen by index and not by chance, so the deletion's size is known: 100,000 events hold
  // exactly 100 of these (7, 1007, 2007 and so on).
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
  // The last event starts one step before kNewest plus less than 30 seconds, so no event starts
  // after kNewest.
  const DateTime first = kNewest - step * count;
  std::vector<std::int64_t> thread_ids;
  DateTime thread_start = first;
  std::int64_t next_thread = 1;
  // One transaction per 5,000 events spares a commit for each insert. A thread's pending ids carry
  // over from one batch to the next, and a final group short of 60 gets no thread: 100,000 events
  // make 1,666 threads and leave 40 events over.
  for (int start = 0; start < count; start += 5000) {
    auto tx = Transaction::begin(store->conn());
    check(bool(tx), "begin");
    for (int i = start; i < std::min(count, start + 5000); ++i) {
      // The random shift stays under 30 seconds, less than the step of about 62, so start times
      // still rise with the index.
      const DateTime at = first + step * i + milliseconds(rng() % 30'000);
      auto id = store->insert_event(make_event(rng, i, at));
      check(bool(id), "insert");
      if (thread_ids.empty()) thread_start = at;
      thread_ids.push_back(*id);
      if (thread_ids.size() == kEventsPerThread) {
        // The ids are counted here from 1, so the links below can use next_thread without asking
        // the database for it. Title and times vary; the summary, keywords, domains and apps are
        // the same for every thread.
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
  // Moves what is still in the write-ahead log into the main database file and empties the log.
  check(bool(store->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)")), "checkpoint");
}

fs::path corpus_dir(int count) {
  return fs::temp_directory_path() / ("vellumark-commands-corpus-" + std::to_string(count));
}

// The application as the pages meet it: the state with its engine on the memory, the fake
// desktop, the real table and run time.
struct App {
  // The handle points at the shell and the fake platform, so those are declared before it and
  // destroyed after it.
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
    // A fixed time one hour after kNewest, so that "yesterday" in a query means the same day of
    // the corpus whenever the benchmark runs.
    fakes.clock.set_utc(kNewest + hours(1));
    fakes.folders.folders.downloads = downloads.path();
    handle = AppHandle{&shell, &fakes.platform, state};
  }
  ~App() {
    // The run time stops first, and only then are the other threads told to quit and joined, each
    // step with a limit of 60 seconds.
    runtime.stop(std::chrono::seconds(60));
    // The threads the commands started (a compaction) end first.
    handle.state->quitting->store(true);
    handle.state->threads->join(StopStage::makers, Clock::now() + std::chrono::seconds(60));
  }

  // One call, waited for; exits on a rejection (a benchmark of failures measures nothing).
  std::string call(std::string_view name, std::string args) {
    std::promise<PageReply> replied;
    PageCall c;
    c.name = std::string(name);
    c.args = std::move(args);
    c.window = "main";
    // Captures a local by reference, which holds because call() does not return before the reply
    // has been set.
    c.reply = [&replied](PageReply r) { replied.set_value(std::move(r)); };
    const Dispatcher dispatcher{table, &runtime};
    // Checked before waiting: a call that was not accepted might bring no reply, and get() would
    // then block.
    check(invoke_handler(dispatcher, handle, c), "not a command: " + std::string(name));
    PageReply r = replied.get_future().get();
    check(r.ok, std::string(name) + " failed: " + r.json);
    // Returning a member does not move it implicitly. Without std::move the whole JSON text would
    // be copied inside the timed call.
    return std::move(r.json);
  }
};

// Kept apart from app() so that a program can close the application before exit without building
// one first.
std::unique_ptr<App>& app_slot() {
  static std::unique_ptr<App> app;
  return app;
}

// The slot is filled without a lock, so the first call must not race with another.
App& app() {
  if (!app_slot()) {
    const int count = event_count();
    const fs::path dir = corpus_dir(count);
    // The marker is written last, so an interrupted build is wiped and started again. It records
    // only that a build finished: after a change to make_event or build_memory, an existing folder
    // of the same size is still reused until it is deleted.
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

// Takes a copy, because it sorts. The index is p times the size, rounded down and capped at the
// last element: with 20 values, 0.5 picks index 10 and 1.0 picks index 19, the maximum. An empty
// list gives 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

}  // namespace
}  // namespace vellumark::app
