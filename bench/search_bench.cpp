// search_memory over synthetic memories of 100,000 and 1,000,000 events (titles, URLs, file
// names, texts, and vectors for the meaning side), for 50 varied queries, keyword-only and
// hybrid. Reports p50 and p95 per mode and size.
//
// The memories are built once into $TMPDIR/vellumark-search-bench-<size> and reused by later
// runs (delete the folders to rebuild). Run: build/release/bench/search_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "core/search/search.h"
#include "core/store/bit_index.h"
#include "core/store/store.h"
#include "core/testing/hash_embedder.h"
#include "core/testing/test_store.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

const char* const kTopics[] = {
    "invoice",    "kubernetes", "deploy",      "budget",    "quarterly", "report",    "meeting",
    "notes",      "design",     "review",      "travel",    "booking",   "flight",    "hotel",
    "recipe",     "pasta",      "python",      "tutorial",  "error",     "stack",     "trace",
    "release",    "draft",      "contract",    "lease",     "tax",       "receipt",   "photo",
    "vacation",   "music",      "playlist",    "weather",   "forecast",  "news",      "salary",
    "insurance",  "passport",   "electricity", "bill",      "garden",    "tomato",    "marathon",
    "training",   "mortgage",   "bank",        "statement", "resume",    "interview", "slides",
    "spreadsheet"};
const char* const kSites[] = {"github.com",        "docs.google.com",  "mail.google.com",
                              "stackoverflow.com", "news.example.com", "shop.example.com",
                              "web.whatsapp.com",  "slack.com",        "notion.so",
                              "wikipedia.org"};
const char* const kExts[] = {"pdf", "docx", "txt", "md", "xlsx", "png", "jpg", "csv"};

// Text with a realistic spread of words: mostly filler drawn from a long Zipf-like
// vocabulary, now and then one of the topic words the queries ask for.
const std::vector<std::string>& filler_words() {
  static const std::vector<std::string> words = [] {
    const char* syllables[] = {"ka",  "lo",  "mi", "ren", "sto", "va",  "dor", "pel", "qui", "tam",
                               "bre", "fin", "gu", "har", "jo",  "nex", "ol",  "pra", "sul", "zet"};
    std::vector<std::string> out;
    std::mt19937 rng(1);
    while (out.size() < 8000) {
      std::string w;
      int n = 2 + static_cast<int>(rng() % 3);
      for (int i = 0; i < n; ++i) w += syllables[rng() % std::size(syllables)];
      out.push_back(w);
    }
    return out;
  }();
  return words;
}

std::string words(std::mt19937& rng, int n, double topic_share = 0.08) {
  const std::vector<std::string>& filler = filler_words();
  std::uniform_real_distribution<double> unit(0, 1);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    if (unit(rng) < topic_share) {
      out += kTopics[rng() % std::size(kTopics)];
    } else {
      // Rank r drawn with probability about 1/r: exp of a uniform over log ranks.
      double r = std::exp(unit(rng) * std::log(static_cast<double>(filler.size())));
      out += filler[std::min(filler.size() - 1, static_cast<size_t>(r) - 1)];
    }
  }
  return out;
}

Event synthetic_event(std::mt19937& rng, int i, DateTime newest) {
  Event e;
  e.timestamp_start = newest - std::chrono::minutes(i);  // one event a minute, backwards
  e.platform = Platform::macos;
  switch (rng() % 10) {
    case 0:
    case 1:
    case 2:
    case 3: {
      e.source_type = SourceType::browser;
      e.event_type = EventType::visited;
      const char* site = kSites[rng() % std::size(kSites)];
      e.url = std::string("https://") + site + "/p/" + words(rng, 2, 0.5) + "/" + std::to_string(i);
      std::replace(e.url->begin(), e.url->end(), ' ', '-');
      e.window_title = words(rng, 5, 0.4);
      e.extracted_text = words(rng, 40);
      break;
    }
    case 4:
    case 5:
    case 6: {
      e.source_type = rng() % 3 == 0 ? SourceType::download : SourceType::file;
      e.event_type = EventType::modified;
      std::string name = words(rng, 2, 0.6);
      std::replace(name.begin(), name.end(), ' ', '_');
      e.file_path = "/Users/me/Documents/" + name + "_" + std::to_string(i % 97) + "." +
                    kExts[rng() % std::size(kExts)];
      e.extracted_text = words(rng, 60);
      break;
    }
    case 7:
      e.source_type = SourceType::screenshot;
      e.event_type = EventType::captured;
      e.screenshot_reference = "/Users/me/Pictures/Screenshots/shot-" + std::to_string(i) + ".png";
      e.extracted_text = words(rng, 25);
      break;
    case 8:
      e.source_type = SourceType::clipboard;
      e.event_type = EventType::copied;
      e.application_key = "com.example.editor";
      e.extracted_text = words(rng, 12);
      break;
    default:
      e.source_type = SourceType::application;
      e.event_type = EventType::switched;
      e.application_key = "com.example.app" + std::to_string(rng() % 30);
      e.application_name = "App " + std::to_string(rng() % 30);
      e.window_title = words(rng, 4, 0.3);
  }
  return e;
}

const DateTime kNewest = DateTime(std::chrono::milliseconds(1'773'223'200'000));  // 2026-03-11

void build_memory(const fs::path& dir, int count) {
  auto store = Store::open(dir, testing::test_key());
  if (!store) std::abort();
  testing::HashEmbedder embedder;
  std::mt19937 rng(42);
  const int batch = 2000;
  for (int start = 0; start < count; start += batch) {
    auto tx = Transaction::begin(store->conn());
    auto vec = store->conn().prepare("INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)");
    auto bits =
        store->conn().prepare("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))");
    std::vector<std::string> texts;
    std::vector<std::int64_t> ids;
    for (int i = start; i < std::min(count, start + batch); ++i) {
      Event e = synthetic_event(rng, i, kNewest);
      ids.push_back(*store->insert_event(e));
      texts.push_back(
          embed_input(e.window_title.value_or("") + " " + e.extracted_text.value_or("")));
    }
    auto vectors = embedder.embed(texts);
    for (size_t k = 0; k < ids.size(); ++k) {
      const std::vector<float>& v = (*vectors)[k];
      vec->reset();
      (void)vec->bind_all(ids[k],
                          Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4}});
      (void)vec->run();
      std::string b = sign_bits_blob(v.data(), v.size());
      bits->reset();
      (void)bits->bind_all(ids[k],
                           Blob{{reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}});
      (void)bits->run();
    }
    (void)tx->commit();
  }
  (void)store->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

Store& memory(int count) {
  static std::map<int, std::unique_ptr<Store>> open;
  auto it = open.find(count);
  if (it != open.end()) return *it->second;
  fs::path dir = fs::temp_directory_path() / ("vellumark-search-bench-" + std::to_string(count));
  if (!fs::exists(dir / "ready")) {
    fs::remove_all(dir);
    build_memory(dir, count);
    std::ofstream(dir / "ready") << "1";
  }
  auto store = Store::open(dir, testing::test_key());
  if (!store) std::abort();
  return *open.emplace(count, std::make_unique<Store>(std::move(*store))).first->second;
}

const char* const kQueries[] = {"invoice",
                                "kubernetes deploy",
                                "budget spreadsheet",
                                "quarterly report pdf",
                                "meeting notes yesterday",
                                "design review",
                                "flight booking",
                                "hotel",
                                "pasta recipe",
                                "python tutorial error",
                                "stack trace",
                                "release draft",
                                "lease contract",
                                "tax receipt",
                                "photos from vacation",
                                "music playlist",
                                "weather forecast",
                                "news last week",
                                "salary slip",
                                "insurance policy",
                                "passport scan",
                                "electricity bill",
                                "garden tomato",
                                "marathon training",
                                "mortgage bank statement",
                                "resume",
                                "interview slides",
                                "invocie",
                                "kubernets",
                                "recipt",
                                "pdf from whatsapp last week",
                                "screenshot of error",
                                "notes about kubernetes",
                                "what was I doing yesterday afternoon",
                                "budget 2026",
                                "bill from gmail",
                                "slides",
                                "spreadsheet from last month",
                                "report",
                                "tra",
                                "forecast weather news",
                                "deploy release notes",
                                "contract in march",
                                "downloads",
                                "photo",
                                "code error trace",
                                "tax form",
                                "bank",
                                "the document someone sent me on slack",
                                "garden"};

void run_queries(benchmark::State& state, bool hybrid) {
  Store& store = memory(static_cast<int>(state.range(0)));
  testing::HashEmbedder embedder;
  LocalNow now{kNewest + std::chrono::hours(1), std::chrono::hours(1)};
  // Warm up once: the bit index loads on first use and the pages are decrypted into cache.
  for (const char* q : kQueries)
    (void)search_memory(store, hybrid ? &embedder : nullptr, q, now, 40, {});
  std::vector<double> ms;
  std::vector<std::pair<double, const char*>> slowest;
  for (auto _ : state) {
    for (const char* q : kQueries) {
      auto begin = std::chrono::steady_clock::now();
      auto r = search_memory(store, hybrid ? &embedder : nullptr, q, now, 40, {});
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
      slowest.emplace_back(ms.back(), q);
      if (!r) state.SkipWithError(r.error().message.c_str());
      benchmark::DoNotOptimize(r);
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
  std::sort(slowest.rbegin(), slowest.rend());
  std::string label = "slowest:";
  for (size_t i = 0; i < 3 && i < slowest.size(); ++i)
    label += " \"" + std::string(slowest[i].second) + "\" " +
             std::to_string(static_cast<int>(slowest[i].first)) + "ms";
  state.SetLabel(label);
}

void BM_SearchKeywordOnly(benchmark::State& state) {
  run_queries(state, false);
}
void BM_SearchHybrid(benchmark::State& state) {
  run_queries(state, true);
}
BENCHMARK(BM_SearchKeywordOnly)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchHybrid)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The meaning side alone: embedding, Hamming pre-selection, filter and exact cosine.
void BM_MeaningSideOnly(benchmark::State& state) {
  Store& store = memory(static_cast<int>(state.range(0)));
  testing::HashEmbedder embedder;
  CandidateQuery q;
  q.embedder = &embedder;
  std::vector<double> ms;
  size_t i = 0;
  (void)search_candidates(store, CandidateQuery{&embedder, "warm up", {}, {}, {}, false});
  for (auto _ : state) {
    q.meaning_text = kQueries[i++ % std::size(kQueries)];
    auto begin = std::chrono::steady_clock::now();
    auto r = search_candidates(store, q);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                     .count());
    benchmark::DoNotOptimize(r);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}
BENCHMARK(BM_MeaningSideOnly)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {
// One query from $VELLUMARK_BENCH_QUERY, for looking at a slow case on its own.
void BM_OneQuery(benchmark::State& state) {
  const char* q = std::getenv("VELLUMARK_BENCH_QUERY");
  if (q == nullptr) {
    state.SkipWithError("set VELLUMARK_BENCH_QUERY");
    return;
  }
  Store& store = memory(static_cast<int>(state.range(0)));
  LocalNow now{kNewest + std::chrono::hours(1), std::chrono::hours(1)};
  for (auto _ : state) benchmark::DoNotOptimize(search_memory(store, nullptr, q, now, 40, {}));
}
BENCHMARK(BM_OneQuery)->Arg(100'000)->Arg(1'000'000)->Iterations(6)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace vellumark
BENCHMARK_MAIN();
