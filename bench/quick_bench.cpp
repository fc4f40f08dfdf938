// The quick window's answer to each keystroke: quick_answer for 30 typical prefixes (words
// being typed, latest-items questions, document questions, clip searches, calculations)
// on an encrypted memory of 100,000 events with their file records, keyword search only.
// Reports the 50th and 95th percentile of one answer. Run: build/release/bench/quick_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/quick/quick_answer.h"
#include "core/search/search.h"
#include "core/store/store.h"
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

// The words the prefixes ask for; the rest of every text is filler from a long vocabulary.
const char* const kTopics[] = {
    "invoice",   "kubernetes", "deploy",    "budget",   "quarterly", "report",  "meeting",
    "notes",     "design",     "review",    "travel",   "booking",   "flight",  "hotel",
    "recipe",    "pasta",      "python",    "tutorial", "error",     "stack",   "trace",
    "release",   "draft",      "contract",  "lease",    "tax",       "receipt", "photo",
    "vacation",  "music",      "playlist",  "weather",  "forecast",  "news",    "bank",
    "statement", "renewal",    "insurance", "payment",  "project",   "roadmap", "salary",
    "school"};
const char* const kFolders[] = {
    "Documents/Work",   "Documents/Taxes 2025", "Downloads",           "Documents/Bank",
    "Pictures/Holiday", "Projects/infra",       "Documents/Contracts", "Desktop"};
const char* const kExts[] = {"pdf", "docx", "txt", "xlsx", "png", "jpg", "zip"};

// 8,000 made-up words of two to four syllables.
const std::vector<std::string>& filler() {
  static const std::vector<std::string> words = [] {
    const char* syllables[] = {"ka",  "lo",  "mi", "ren", "sto", "va",  "dor", "pel", "qui", "tam",
                               "bre", "fin", "gu", "har", "jo",  "nex", "ol",  "pra", "sul", "zet"};
    std::mt19937 rng(3);
    std::vector<std::string> out;
    while (out.size() < 8000) {
      std::string w;
      for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i)
        w += syllables[rng() % std::size(syllables)];
      out.push_back(std::move(w));
    }
    return out;
  }();
  return words;
}

// Text as people's documents spread their words: filler whose rank r comes with a chance of
// about 1/r, and one word in twenty a topic word.
std::string words(std::mt19937& rng, int n) {
  const auto& vocabulary = filler();
  std::uniform_real_distribution<double> unit(0, 1);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    if (unit(rng) < 0.05) {
      out += kTopics[rng() % std::size(kTopics)];
    } else {
      double r = std::exp(unit(rng) * std::log(static_cast<double>(vocabulary.size())));
      out += vocabulary[std::min(vocabulary.size() - 1, static_cast<size_t>(r) - 1)];
    }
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
      e.extracted_text = words(rng, 80);
      break;
    case 4:
    case 5:
      e.source_type = i % 20 == 4 ? SourceType::download : SourceType::file;
      e.event_type = EventType::opened;
      e.file_path = file_path(kExts[rng() % std::size(kExts)]);
      e.extracted_text = words(rng, 150);
      break;
    case 6:
      e.source_type = SourceType::screenshot;
      e.event_type = EventType::captured;
      e.screenshot_reference =
          (root / "Screenshots" / ("shot " + std::to_string(i) + ".png")).string();
      e.extracted_text = words(rng, 30);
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
  (void)store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");

  for (int i = 0; i < 120; ++i)
    m->items.push_back(
        QuickItem::app("/Applications/App " + std::to_string(i) + ".app",
                       std::string(kTopics[i % std::size(kTopics)]) + " " + std::to_string(i)));
  for (const char* name : {"Calendar", "Calculator", "Safari", "Photos", "Preview", "Mail"})
    m->items.push_back(QuickItem::app(std::string("/Applications/") + name + ".app", name));
  for (const char* name : {"Bluetooth", "Display", "Sound", "Keyboard", "Privacy & Security"})
    m->items.push_back(QuickItem{name, "setting", name, {"settings", "preferences"}, name});
  m->learned.record_pick("cal", "/Applications/Calendar.app");
  m->learned.record_pick("saf", "/Applications/Safari.app");
  return m;
}

Memory& memory() {
  static std::unique_ptr<Memory> m = build_memory();
  return *m;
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

// Each prefix on its own, to see which path is slow.
void BM_QuickAnswerOne(benchmark::State& state) {
  Memory& m = memory();
  const char* q = kPrefixes[state.range(0)];
  for (auto _ : state)
    benchmark::DoNotOptimize(quick_answer(m.t.store, nullptr, q, kNow, m.items, m.learned, {}));
  state.SetLabel(q);
}
BENCHMARK(BM_QuickAnswerOne)->DenseRange(0, 29)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
