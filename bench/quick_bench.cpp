// The quick window's answer to each keystroke: quick_answer for 30 typical prefixes (words
// being typed, latest-items questions, document questions, clip searches, calculations)
// on an encrypted memory of 100,000 events shaped like a real one (a 60,000-word vocabulary
// with Zipf frequencies, text lengths with a long tail: median about 600 characters, 5%
// between 5,000 and 20,000) with 300,000 known files, keyword search only. Reports the 50th,
// 95th and 99th percentile of one answer, and the folder search for a word in no path.
// Run: build/release/bench/quick_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/quick/quick_answer.h"
#include "core/search/search.h"
#include "core/store/store.h"
#include "core/testing/corpus.h"
#include "core/testing/slow_statements.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

constexpr int kEvents = 100'000;
constexpr int kBatch = 10'000;
// The newest events whose files are created on disk, so that the recent lists and the folder
// list find real files and folders.
constexpr int kFilesOnDisk = 3'000;

const LocalNow kNow{DateTime(std::chrono::milliseconds(1'773'144'000'000LL)), {}};

const char* const kPrefixes[] = {"i",
                                 "in",
                                 "inv",
                                 "invoice",
                                 "invoice p",
                                 "invoice pdf",
                                 "b",
                                 "bu",
                                 "bud",
                                 "budget",
                                 "budget rep",
                                 "k",
                                 "kube",
                                 "kubernetes deploy",
                                 "latest s",
                                 "latest screenshot",
                                 "last pdf",
                                 "last pdf from the bank",
                                 "clip",
                                 "clip pa",
                                 "2+2",
                                 "12*7%",
                                 "10 km in m",
                                 "10 km in miles",
                                 "when is",
                                 "when is the lease renewal",
                                 "how much was the hotel",
                                 "cal",
                                 "saf",
                                 "photo vacation"};
static_assert(std::size(kPrefixes) == 30);

// The words the prefixes ask for, at ranks near their places in word-frequency lists (see
// search_bench); the rest of every text is drawn from the whole vocabulary.
constexpr testing::PlacedWord kPlaced[] = {
    {"report", 200},     {"project", 250},    {"design", 350},      {"meeting", 400},
    {"music", 450},      {"review", 500},     {"bank", 600},        {"tax", 650},
    {"bill", 700},       {"statement", 750},  {"budget", 800},      {"invoice", 820},
    {"travel", 850},     {"release", 900},    {"insurance", 1000},  {"notes", 1100},
    {"contract", 1200},  {"photo", 1250},     {"payment", 1320},    {"hotel", 1400},
    {"error", 1500},     {"weather", 1600},   {"flight", 1700},     {"booking", 1900},
    {"trace", 2000},     {"school", 2200},    {"draft", 2500},      {"stack", 2800},
    {"salary", 3000},    {"vacation", 3200},  {"forecast", 3600},   {"receipt", 3800},
    {"recipe", 4000},    {"renewal", 4400},   {"lease", 5000},      {"roadmap", 6000},
    {"quarterly", 7500}, {"tutorial", 8500},  {"deploy", 9000},     {"pasta", 9500},
    {"python", 10000},   {"playlist", 15000}, {"kubernetes", 25000}};
const char* const kFolders[] = {
    "Documents/Work",   "Documents/Taxes 2025", "Downloads",           "Documents/Bank",
    "Pictures/Holiday", "Projects/infra",       "Documents/Contracts", "Desktop"};
const char* const kExts[] = {"pdf", "docx", "txt", "xlsx", "png", "jpg", "zip"};
// Files the library knows besides those events touched: a tree of folders two to four deep.
constexpr int kKnownFiles = 300'000;

const testing::ZipfVocabulary& vocabulary() {
  static const testing::ZipfVocabulary v(60'000, kPlaced, 23);
  return v;
}

std::mt19937_64& text_rng() {
  static std::mt19937_64 rng(29);
  return rng;
}

// n words drawn from the vocabulary; a text of long-tailed length when n is 0.
std::string words(std::mt19937& rng, int n) {
  auto& r = text_rng();
  r.seed(rng());
  if (n == 0) return vocabulary().text(r, testing::long_tail_length(r));
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += vocabulary().draw(r);
  }
  return out;
}

struct Memory {
  testing::TestStore t{true};  // encrypted with a 32-byte key
  std::vector<QuickItem> items;
  Learned learned;
};

Event make_event(std::mt19937& rng, const fs::path& root, int i) {
  Event e;
  // A year of activity, about one event every five minutes; the last one an hour ago.
  e.timestamp_start = kNow.utc - std::chrono::hours(1) - std::chrono::seconds(315 * (kEvents - i));
  e.platform = Platform::macos;
  auto file_path = [&](std::string_view ext) {
    return (root / kFolders[rng() % std::size(kFolders)] /
            (words(rng, 2) + " " + std::to_string(i) + "." + std::string(ext)))
        .string();
  };
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      e.source_type = SourceType::browser;
      e.event_type = EventType::visited;
      e.window_title = words(rng, 6);
      e.url = "https://site" + std::to_string(rng() % 500) + ".example.com/" + words(rng, 1) + "/" +
              std::to_string(i);
      e.extracted_text = words(rng, 0);
      break;
    case 4:
    case 5:
      e.source_type = i % 20 == 4 ? SourceType::download : SourceType::file;
      e.event_type = EventType::opened;
      e.file_path = file_path(kExts[rng() % std::size(kExts)]);
      e.extracted_text = words(rng, 0);
      break;
    case 6:
      e.source_type = SourceType::screenshot;
      e.event_type = EventType::captured;
      e.screenshot_reference =
          (root / "Screenshots" / ("shot " + std::to_string(i) + ".png")).string();
      e.extracted_text = words(rng, 0);
      break;
    case 7:
      e.source_type = SourceType::clipboard;
      e.event_type = EventType::copied;
      e.extracted_text = words(rng, 12);
      break;
    default:
      e.source_type = SourceType::application;
      e.event_type = EventType::switched;
      e.application_key = "com.example.app" + std::to_string(rng() % 40);
      e.application_name = "App " + std::to_string(rng() % 40);
      e.window_title = words(rng, 4);
  }
  return e;
}

std::unique_ptr<Memory> build_memory() {
  auto m = std::make_unique<Memory>();
  Store& store = m->t.store;
  const fs::path root = m->t.dir / "home";
  std::mt19937 rng(11);
  for (int start = 0; start < kEvents; start += kBatch) {
    auto tx = Transaction::begin(store.conn());
    for (int i = start; i < start + kBatch; ++i) {
      Event e = make_event(rng, root, i);
      auto id = store.insert_event(e);
      if (!id) std::abort();
      const auto& path = e.file_path ? e.file_path : e.screenshot_reference;
      if (!path) continue;
      if (e.file_path)
        (void)store.conn().execute(
            "INSERT OR IGNORE INTO file_info (path, event_id, name, ext, scanned_ms) "
            "VALUES (?, ?, ?, ?, 0)",
            *path, *id, *e.file_name(), e.file_ext().value_or(""));
      if (i >= kEvents - kFilesOnDisk) testing::write_file(*path, "x");
    }
    if (!tx->commit()) std::abort();
  }
  {
    // The rest of the files the library knows, in folders of words from the same vocabulary.
    auto tx = Transaction::begin(store.conn());
    auto insert = store.conn().prepare(
        "INSERT OR IGNORE INTO file_info (path, event_id, name, ext, scanned_ms) VALUES (?, 0, "
        "?, ?, 0)");
    if (!tx || !insert) std::abort();
    for (int i = 0; i < kKnownFiles; ++i) {
      std::string path = (root / kFolders[rng() % std::size(kFolders)]).string();
      for (int depth = static_cast<int>(rng() % 3); depth > 0; --depth)
        path += "/" + words(rng, 1 + static_cast<int>(rng() % 2));
      const std::string ext = kExts[rng() % std::size(kExts)];
      const std::string name = words(rng, 2) + " " + std::to_string(i) + "." + ext;
      insert->reset();
      if (!insert->bind_all(path + "/" + name, name, ext) || !insert->run()) std::abort();
    }
    if (!tx->commit()) std::abort();
  }
  (void)store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");

  for (int i = 0; i < 120; ++i)
    m->items.push_back(QuickItem::app(
        "/Applications/App " + std::to_string(i) + ".app",
        std::string(kPlaced[i % std::size(kPlaced)].word) + " " + std::to_string(i)));
  for (const char* name : {"Calendar", "Calculator", "Safari", "Photos", "Preview", "Mail"})
    m->items.push_back(QuickItem::app(std::string("/Applications/") + name + ".app", name));
  for (const char* name : {"Bluetooth", "Display", "Sound", "Keyboard", "Privacy & Security"})
    m->items.push_back(QuickItem{name, "setting", name, {"settings", "preferences"}, name});
  m->learned.record_pick("cal", "/Applications/Calendar.app");
  m->learned.record_pick("saf", "/Applications/Safari.app");
  return m;
}

// Closed before the program ends: SQLCipher's own shutdown runs at exit, and a connection
// closed after it crashes the program.
std::unique_ptr<Memory>& memory_slot() {
  static std::unique_ptr<Memory> m;
  return m;
}
Memory& memory() {
  if (!memory_slot()) memory_slot() = build_memory();
  return *memory_slot();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// One iteration answers every prefix once; the counters are the percentiles of one answer
// over all iterations.
void BM_QuickAnswerPrefixes(benchmark::State& state) {
  Memory& m = memory();
  for (const char* q : kPrefixes)  // warm the caches and the lazily built views
    (void)quick_answer(m.t.store, nullptr, q, kNow, m.items, m.learned, {});
  std::vector<double> ms;
  std::size_t answered = 0;
  for (auto _ : state) {
    for (const char* q : kPrefixes) {
      auto start = std::chrono::steady_clock::now();
      auto reply = quick_answer(m.t.store, nullptr, q, kNow, m.items, m.learned, {});
      auto end = std::chrono::steady_clock::now();
      if (!reply) {
        state.SkipWithError(to_string(reply.error()).c_str());
        return;
      }
      answered += reply->files.size() + reply->pictures_pages.size() + reply->copied.size();
      ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  }
  benchmark::DoNotOptimize(answered);
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_QuickAnswerPrefixes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The main search alone, as quick_answer runs it, for the prefixes that reach it: the share
// of the answer's time that the search pipeline takes.
void BM_MainSearchAlone(benchmark::State& state) {
  Memory& m = memory();
  const char* q = kPrefixes[state.range(0)];
  SearchOptions options;
  options.quick = true;
  for (auto _ : state)
    benchmark::DoNotOptimize(search_memory(m.t.store, nullptr, q, kNow, 40, options));
  state.SetLabel(q);
}
BENCHMARK(BM_MainSearchAlone)->Arg(3)->Arg(9)->Arg(25)->Arg(29)->Unit(benchmark::kMillisecond);

// Each prefix on its own, to see which path is slow; with $VELLUMARK_BENCH_TRACE set, the
// slow statements of one more answer are printed.
void BM_QuickAnswerOne(benchmark::State& state) {
  Memory& m = memory();
  const char* q = kPrefixes[state.range(0)];
  for (auto _ : state)
    benchmark::DoNotOptimize(quick_answer(m.t.store, nullptr, q, kNow, m.items, m.learned, {}));
  state.SetLabel(q);
  if (std::getenv("VELLUMARK_BENCH_TRACE")) {
    std::fprintf(stderr, "-- %s\n", q);
    testing::print_slow_statements(m.t.store, [&] {
      (void)quick_answer(m.t.store, nullptr, q, kNow, m.items, m.learned, {});
    });
  }
}
BENCHMARK(BM_QuickAnswerOne)->DenseRange(0, 29)->Unit(benchmark::kMillisecond);

// The file records that hold a word, as the folder list looks for them among the 300,000
// known files: a word in no path, a common folder word, and a two-letter word.
void BM_MatchingFolders(benchmark::State& state) {
  Memory& m = memory();
  const char* const words[] = {"zqxvw", "invoice", "ka"};
  const char* word = words[state.range(0)];
  std::size_t found = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
#if __has_include("core/store/event_vectors.h")  // a build with the path index
    auto paths = matching_file_paths(m.t.store, word);
    if (!paths) {
      state.SkipWithError(to_string(paths.error()).c_str());
      return;
    }
    found = paths->size();
#else
    auto stmt = m.t.store.conn().prepare(
        "SELECT path FROM file_info WHERE path LIKE ?1 ESCAPE '\\' LIMIT 2000");
    (void)stmt->bind(1, like_contains_pattern(word));
    found = 0;
    while (*stmt->step()) ++found;
#endif
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["paths"] = static_cast<double>(found);
  state.SetLabel(word);
}
BENCHMARK(BM_MatchingFolders)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vellumark::memory_slot().reset();
  return 0;
}
