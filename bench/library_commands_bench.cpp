// The library and tidy commands as the pages call them, through the real dispatcher on an
// encrypted memory of 200,000 events in 4,000 activity threads, 20,000 of them files that
// the library pass described (6,000 of those in Downloads, with 300 pairs of identical
// files), all on disk. Each command is timed from the call to its answer: the status line,
// the three card listings, four listings of items, the catch-up status, the suggestions from
// the hash cache, the count badge from a fresh cache and a thumbnail from its cache.
// Run: build/release/bench/library_commands_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/sqlite.h"
#include "core/library/file_info.h"
#include "core/library/paths.h"
#include "core/library/source_name.h"
#include "core/store/store.h"
#include "core/testing/pictures.h"
#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::LibraryWorld;

// The counts depend on each other. kEvents must divide evenly by kFiles and kThreads, because the
// loops below work with whole steps: 200,000 / 20,000 makes every tenth event a file, and 200,000
// / 4,000 gives 50 events to a thread.
constexpr int kEvents = 200'000;
constexpr int kFiles = 20'000;
constexpr int kInDownloads = 6'000;
constexpr int kPairs = 300;
constexpr int kThreads = 4'000;
constexpr int kHosts = 40;
constexpr std::int64_t kNowSecs = 1'772'893'200;  // the harness clock: 2026-03-07 14:20 UTC

// Indexed with n % 7, so the length and that modulus must change together. The last entry is never
// stored: a file that draws it keeps an empty category.
const char* const kCategories[] = {"invoices",  "contracts",  "screenshots", "media",
                                   "documents", "installers", "other"};
const char* const kSources[] = {"browser", "file",       "download",  "document",
                                "note",    "screenshot", "clipboard", "application"};

// The data set that all benchmarks in this program share. The constructor fills it in one go;
// afterwards the benchmarks only read the three fields below to build their arguments.
struct Memory {
  LibraryWorld w;
  std::string source_key;  // the key of the most common download host
  std::int64_t thread_id = 0;
  fs::path picture;

  Memory() {
    std::mt19937 rng(7);
    auto engine = w.engine();
    Store& store = engine->store();
    // One transaction spans all the inserts, those of the threads included; without it SQLite
    // would commit each row on its own and the setup would take far longer.
    auto tx = Transaction::begin(store.conn());
    std::vector<std::int64_t> ids;
    ids.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
      Event e;
      // Events lie one minute apart and ids grow with time: event 0 is 200,000 minutes (about 139
      // days) before the harness clock, the last one a minute before it.
      e.timestamp_start = DateTime(std::chrono::seconds(kNowSecs - (kEvents - i) * 60));
      // True for i = 0, 10, 20 and so on. The second test changes nothing with the present counts;
      // it caps the number of files when the division leaves a remainder.
      const bool is_file = i % (kEvents / kFiles) == 0 && i / (kEvents / kFiles) < kFiles;
      e.source_type = is_file ? SourceType::download : source_of(kSources[i % 8]);
      e.event_type = is_file ? EventType::downloaded : EventType::visited;
      e.window_title = "Page " + std::to_string(i);
      if (!is_file)
        e.url = "https://site" + std::to_string(i % 500) + ".example/p" + std::to_string(i);
      e.extracted_text = "words of event " + std::to_string(i) + " about the plan and the bill";
      if (is_file) {
        const int n = i / (kEvents / kFiles);
        const fs::path folder = n < kInDownloads ? w.downloads : w.documents / "Archive";
        std::string name;
        std::string content;
        // Files 2k and 2k + 1 form a pair. For n = 6 and 7 that gives copy-3.bin and copy-3
        // (1).bin, each holding 4096 + 37 * 3 = 4207 times the letter d. The length grows with k,
        // so no two pairs share a size.
        if (n < 2 * kPairs) {
          name = "copy-" + std::to_string(n / 2) + (n % 2 ? " (1)" : "") + ".bin";
          content.assign(4096 + 37 * (n / 2), static_cast<char>('a' + n / 2 % 26));
        } else {
          name = "file " + std::to_string(n) + ".pdf";
          // Between 1 and 97 bytes, so these files also repeat each other's content, but they stay
          // far below the 4,096 bytes of the smallest pair.
          content = std::string(1 + n % 97, 'f');
        }
        const fs::path path = w.file(folder / name, content);
        e.file_path = path.string();
      }
      // Kept in loop order, so ids[i] is the row of event i; the thread loop below relies on that.
      ids.push_back(store.insert_event(e).value());
      if (is_file) {
        const int n = i / (kEvents / kFiles);
        FileInfo info;
        // The path can be moved out because the event is already stored. It has to be set first,
        // as the name, extension and size below are read from info.path.
        info.path = *std::move(e.file_path);
        info.event_id = ids.back();
        info.name = path_file_name(info.path);
        info.ext = path_file_ext(info.path);
        const char* category = kCategories[n % 7];
        if (std::string_view(category) != "other") info.category = category;
        info.size = static_cast<std::int64_t>(fs::file_size(info.path));
        info.mtime = kNowSecs - (n % 400) * 86'400;
        // The hosts take turns, so each one gets 20,000 / 40 = 500 files.
        info.host = "dl" + std::to_string(n % kHosts) + ".example.com";
        info.has_text = true;
        info.scanned_ms = 1;
        (void)upsert_file_info(store, info);
      }
    }
    // Threads of 50 consecutive events each.
    Connection& db = store.conn();
    for (int t = 0; t < kThreads; ++t) {
      (void)db.execute(
          "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
          "confidence) VALUES (?1, 0, ?2, '', '[]', '[]', '[]', 1)",
          "Project " + std::to_string(t), std::int64_t{t} * 1000);
      // Read before the inserts into thread_events, which would replace the connection's last row
      // id.
      const std::int64_t id = db.last_insert_rowid();
      // The last thread holds events 199,950 to 199,999, the newest ones; five of them are files.
      if (t == kThreads - 1) thread_id = id;
      for (int k = 0; k < kEvents / kThreads; ++k)
        (void)db.execute("INSERT INTO thread_events (thread_id, event_id) VALUES (?1, ?2)", id,
                         ids[static_cast<std::size_t>(t * (kEvents / kThreads) + k)]);
    }
    (void)tx->commit();
    (void)db.exec("ANALYZE");
    source_key = host_source_name("dl0.example.com").key;
    picture = w.downloads / "photo.png";
    vellumark::testing::write_file(
        picture,
        vellumark::testing::encode(vellumark::testing::quadrant_picture(1600, 1200), ".png"));
  }

  static SourceType source_of(std::string_view name) { return parse_source_type(name); }
};

// Built by the first benchmark that asks for it and never deleted, so no destructor runs at exit.
// Callers fetch it before their timed loop, which keeps the long setup out of the figures.
Memory& memory() {
  static Memory* m = new Memory();
  return *m;
}

void call(benchmark::State& state, const std::string& name, const std::string& args) {
  Memory& m = memory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = m.w.call(name, args);
    // A failed call ends the benchmark with the reply as its message; otherwise a quick refusal
    // would be measured like a real answer.
    if (!reply.ok) {
      state.SkipWithError((name + ": " + reply.json).c_str());
      return;
    }
    bytes = reply.json.size();
  }
  // The size of the last reply only. A sudden drop shows that a command got faster by returning
  // less.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_LibStatus(benchmark::State& s) {
  call(s, "lib_status", "{}");
}
void BM_LibTypeCards(benchmark::State& s) {
  call(s, "lib_type_cards", "{}");
}
void BM_LibSourceCards(benchmark::State& s) {
  call(s, "lib_source_cards", "{}");
}
void BM_LibProjectCards(benchmark::State& s) {
  call(s, "lib_project_cards", "{}");
}
void BM_LibItemsType(benchmark::State& s) {
  call(s, "lib_items", R"({"args": {"kind": "type", "key": "invoices"}})");
}
// The same key fills both the kind's key and the chip. It is pasted into the JSON as it is, so it
// must hold no character that JSON would escape.
void BM_LibItemsSourceWithChip(benchmark::State& s) {
  const std::string key = memory().source_key;
  call(s, "lib_items",
       R"({"args": {"kind": "source", "key": ")" + key + R"(", "chip": "source:)" + key + R"("}})");
}
void BM_LibItemsProject(benchmark::State& s) {
  call(s, "lib_items",
       R"({"args": {"kind": "project", "key": ")" + std::to_string(memory().thread_id) + R"("}})");
}
void BM_LibItemsBiggest(benchmark::State& s) {
  call(s, "lib_items", R"({"args": {"kind": "all", "key": "", "chip": "biggest"}})");
}
void BM_CatchupStatus(benchmark::State& s) {
  call(s, "catchup_status", "{}");
}

// The benchmark library may run this function several times while it settles on an iteration
// count. The first call is repeated each time, but stands before the loop and is not timed.
void BM_TidySuggestionsFromHashCache(benchmark::State& s) {
  (void)memory().w.call("tidy_suggestions");  // hashes the identical pairs once
  call(s, "tidy_suggestions", "{}");
}
void BM_TidyCountFresh(benchmark::State& s) {
  (void)memory().w.call("tidy_suggestions");  // a full build refreshes the cache
  call(s, "tidy_count", "{}");
}
void BM_LibThumbFromCache(benchmark::State& s) {
  const std::string args = R"({"path": ")" + memory().picture.string() + R"("})";
  (void)memory().w.call("lib_thumb", args);  // makes the cache file
  call(s, "lib_thumb", args);
}

BENCHMARK(BM_LibStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTypeCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibSourceCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibProjectCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibItemsType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibItemsSourceWithChip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibItemsProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibItemsBiggest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatchupStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidySuggestionsFromHashCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyCountFresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibThumbFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumark::app

BENCHMARK_MAIN();
