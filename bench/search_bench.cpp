// search_memory over memories of 100,000 and 1,000,000 events shaped like a real one:
// - a vocabulary of 60,000 words with Zipf frequencies (real words at chosen ranks: the
//   common "report" and "invoice", the rarer "passport" and "kubernetes");
// - text lengths from a long tail: median about 600 characters, 5% between 5,000 and 20,000;
// - about 1,400 events a day (so 100,000 events span ten weeks and 1,000,000 two years),
//   with a browser-history import of older pages at the start;
// - pages from about 400 sites (web mail, chat and code hosts among them), files with their
//   extensions, downloads with the page they came from, screenshots, copied text, notes,
//   application switches;
// - dense vectors: a random projection of each event's text (about half the sign bits set),
//   written as the application writes them: the maintenance worker's own embedding step
//   (embed_step) with the projection as its model, a batch of 16 after every 16 events
//   recorded, so that the vectors' rows lie among the events' as they do in a memory the
//   application filled. The events themselves are written by the store's insert_event (the
//   row write the recorder ends in) inside transactions of 5,000, without the recorder's
//   merging and privacy checks: a shortcut of the corpus, not of what is measured.
// The hybrid figures embed each query with a generated encoder of MiniLM's shape (6 layers,
// hidden 384, intermediate 1,536, vocabulary 30,522, random weights), so the query's
// encoding costs what it costs in use. Random weights place texts nowhere in particular,
// so the vector the meaning side uses is the query's projection, made the same way as the
// stored ones; the encoder's output is computed and dropped.
//
// Each benchmark reports p50_ms, p95_ms and p99_ms of one search (max_ms too), with the
// memory's size in its name, and cpu_p50_ms and cpu_p95_ms, the processor time the process
// spent on one search (a shared, loaded machine stretches the wall clock far more):
//   BM_Keyword / BM_Hybrid   the general queries (plain words, phrases, typing errors,
//                            kinds, time phrases, services), keyword-only / hybrid
//   BM_Filtered              a common word with a narrowing filter ("invoice from last week",
//                            "bill from gmail", "invoice pdf"), hybrid
//   BM_Pasted                a pasted text of about 5,000 characters, hybrid
//   BM_MeaningSide           the meaning side alone: pre-selection, filter, exact cosine
//                            (the query vector precomputed)
//   BM_FirstSearch           the first search on a freshly opened store, and the first after
//                            a deletion, against the same search warm (extra_ms)
//
// The memories are built once into $TMPDIR/vellumark-search-memory-<size> and reused by later
// runs (delete the folder to rebuild; building 1,000,000 events takes several minutes).
// Run: build/release/bench/search_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/embed/embed.h"
#include "core/engine/engine.h"
#include "core/record/deletion.h"
#include "core/search/candidates.h"
#include "core/search/search.h"
#include "core/store/bit_index.h"
#include "core/store/store.h"
#include "core/store/upgrade.h"
#if __has_include("core/store/event_vectors.h")
#include "core/store/event_vectors.h"
#define VELLUMARK_HAS_EVENT_VECTORS 1
#endif
#include "core/testing/corpus.h"
#include "core/testing/slow_statements.h"
#include "core/testing/temp_dir.h"
#include "core/testing/test_store.h"
#include "core/testing/tiny_model.h"
#include "core/text/text.h"
#if __has_include("desktop/app/maintenance_worker.h")
#include "desktop/app/maintenance_worker.h"
#define VELLUMARK_HAS_WORKER_EMBEDDING 1
#endif

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kEventsPerDay = 1400;
const DateTime kNewest = DateTime(milliseconds(1'773'223'200'000));  // 2026-03-11T10:00Z
const LocalNow kNow{kNewest + hours(1), hours(1)};

// The words the queries ask for, at ranks near their places in English word-frequency lists,
// moved up where a work memory uses them more ("invoice", "deploy"). The most common of them
// ("data", "report") are in about one text in twelve at 1,000,000 events, "invoice" in about
// one in thirty, "kubernetes" in a few hundred texts.
constexpr testing::PlacedWord kPlaced[] = {
    {"data", 150},       {"report", 200},       {"project", 250},     {"news", 280},
    {"form", 300},       {"design", 350},       {"policy", 380},      {"meeting", 400},
    {"music", 450},      {"training", 480},     {"review", 500},      {"code", 550},
    {"bank", 600},       {"tax", 650},          {"bill", 700},        {"2025", 720},
    {"statement", 750},  {"2026", 770},         {"budget", 800},      {"invoice", 820},
    {"travel", 850},     {"release", 900},      {"document", 950},    {"insurance", 1000},
    {"update", 1050},    {"notes", 1100},       {"contract", 1200},   {"photo", 1250},
    {"photos", 1300},    {"interview", 1350},   {"hotel", 1400},      {"error", 1500},
    {"weather", 1600},   {"flight", 1700},      {"garden", 1800},     {"booking", 1900},
    {"trace", 2000},     {"draft", 2500},       {"stack", 2800},      {"salary", 3000},
    {"vacation", 3200},  {"electricity", 3400}, {"forecast", 3600},   {"receipt", 3800},
    {"recipe", 4000},    {"slip", 4300},        {"resume", 4600},     {"lease", 5000},
    {"mortgage", 5500},  {"slides", 6000},      {"scan", 6500},       {"passport", 7000},
    {"quarterly", 7500}, {"tomato", 8000},      {"tutorial", 8500},   {"deploy", 9000},
    {"pasta", 9500},     {"python", 10000},     {"marathon", 11000},  {"spreadsheet", 13000},
    {"playlist", 15000}, {"screenshot", 18000}, {"kubernetes", 25000}};

// Sites with their shares of page visits: web mail, chat and code hosts, then a long tail.
struct Site {
  const char* host;
  int weight;
};
constexpr Site kSites[] = {
    {"mail.google.com", 60},   {"github.com", 50},       {"docs.google.com", 40},
    {"stackoverflow.com", 30}, {"slack.com", 30},        {"web.whatsapp.com", 20},
    {"www.youtube.com", 40},   {"en.wikipedia.org", 30}, {"notion.so", 10},
    {"outlook.live.com", 10},  {"drive.google.com", 15}, {"www.dropbox.com", 8},
    {"chatgpt.com", 15},       {"www.linkedin.com", 10}, {"news.example.com", 20}};
constexpr int kTailSites = 400;

constexpr const char* kFolders[] = {"Documents", "Documents/Work", "Documents/Taxes", "Downloads",
                                    "Desktop",   "Projects/infra", "Pictures/Holiday"};
struct Ext {
  const char* ext;
  int weight;
  bool has_text;
};
constexpr Ext kExts[] = {{"pdf", 25, true},  {"docx", 10, true}, {"xlsx", 7, true},
                         {"txt", 8, true},   {"md", 8, true},    {"png", 15, false},
                         {"jpg", 12, false}, {"csv", 5, true},   {"pptx", 3, true},
                         {"zip", 4, false},  {"heic", 3, false}};

const testing::ZipfVocabulary& vocabulary() {
  static const testing::ZipfVocabulary v(60'000, kPlaced, 17);
  return v;
}

const testing::ProjectionEmbedder& projection() {
  static const testing::ProjectionEmbedder p(vocabulary());
  return p;
}

template <typename Range>
const auto& weighted(std::mt19937_64& rng, const Range& items) {
  int total = 0;
  for (const auto& item : items) total += item.weight;
  int pick = static_cast<int>(rng() % static_cast<std::uint64_t>(total));
  for (const auto& item : items) {
    if (pick < item.weight) return item;
    pick -= item.weight;
  }
  return items[std::size(items) - 1];
}

std::string host_of_visit(std::mt19937_64& rng) {
  // Half the visits go to the named sites, the rest to a long tail of others.
  if (rng() % 2 == 0) return weighted(rng, kSites).host;
  return "site" + std::to_string(rng() % kTailSites) + ".example.org";
}

std::string words_joined(std::mt19937_64& rng, int n, char separator) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += separator;
    out += vocabulary().draw(rng);
  }
  return out;
}

Event make_event(std::mt19937_64& rng, int index, DateTime at, bool imported) {
  const auto& v = vocabulary();
  Event e;
  e.timestamp_start = at;
  e.platform = Platform::macos;
  const int kind = imported ? 0 : static_cast<int>(rng() % 100);
  if (kind < 40) {
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.url = "https://" + host_of_visit(rng) + "/" + words_joined(rng, 2, '-') + "/" +
            std::to_string(index);
    e.window_title = words_joined(rng, 3 + static_cast<int>(rng() % 6), ' ');
    e.extracted_text = v.text(rng, testing::long_tail_length(rng));
  } else if (kind < 65) {
    const bool download = rng() % 4 == 0;
    e.source_type = download ? SourceType::download
                             : (rng() % 5 == 0 ? SourceType::document : SourceType::file);
    e.event_type = download ? EventType::downloaded : EventType::modified;
    const Ext& ext = weighted(rng, kExts);
    const char* folder = download ? "Downloads" : kFolders[rng() % std::size(kFolders)];
    e.file_path = std::string("/Users/me/") + folder + "/" +
                  words_joined(rng, 1 + static_cast<int>(rng() % 3), '_') + "_" +
                  std::to_string(index % 997) + "." + ext.ext;
    if (ext.has_text) e.extracted_text = v.text(rng, testing::long_tail_length(rng));
    if (download)
      e.metadata = Json{
          {"source_url", "https://" + host_of_visit(rng) + "/attachment/" + std::to_string(index)}};
  } else if (kind < 75) {
    e.source_type = SourceType::screenshot;
    e.event_type = EventType::captured;
    e.screenshot_reference =
        "/Users/me/Pictures/Screenshots/Screenshot " + std::to_string(index) + ".png";
    e.extracted_text = v.text(rng, testing::long_tail_length(rng, 400));
  } else if (kind < 85) {
    e.source_type = SourceType::clipboard;
    e.event_type = EventType::copied;
    e.application_key = "com.example.editor";
    e.extracted_text = v.text(rng, testing::long_tail_length(rng, 120, 1.29, 5));
  } else if (kind < 87) {
    e.source_type = SourceType::note;
    e.event_type = EventType::modified;
    e.window_title = words_joined(rng, 3, ' ');
    e.extracted_text = v.text(rng, testing::long_tail_length(rng));
    e.sensitivity_flags = 8;
  } else {
    e.source_type = SourceType::application;
    e.event_type = EventType::switched;
    const int app = static_cast<int>(rng() % 40);
    e.application_key = "com.example.app" + std::to_string(app);
    e.application_name = "App " + std::to_string(app);
    e.window_title = words_joined(rng, 2 + static_cast<int>(rng() % 5), ' ');
  }
  return e;
}

[[maybe_unused]] Result<void> insert_vector(Store& store, std::int64_t id, const std::vector<float>& v) {
  auto vec = store.conn().prepare_cached("INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)");
  if (!vec) return fail(vec.error());
  if (auto b = (*vec)->bind_all(
          id, Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4}});
      !b)
    return fail(b.error());
  if (auto r = (*vec)->run(); !r) return r;
  std::string bits = sign_bits_blob(v.data(), v.size());
  auto stmt =
      store.conn().prepare_cached("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(
          id, Blob{{reinterpret_cast<const std::uint8_t*>(bits.data()), bits.size()}});
      !b)
    return fail(b.error());
  return (*stmt)->run();
}

void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, to_string(r.error()).c_str());
    std::exit(1);
  }
}

#ifdef VELLUMARK_HAS_WORKER_EMBEDDING
// The projection as the worker's model: the vector of each text it is given.
class ProjectionModel : public Embedder {
 public:
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) out.push_back(projection().vector_of(t));
    return out;
  }
};
#endif

// Events in the order they were recorded: first an import of the year of browser history
// before the first start (5% of the events), then live capture up to kNewest; the worker
// embeds them as they come (see the top of the file).
void build_memory(const fs::path& dir, int count) {
  auto opened = Store::open(dir, testing::test_key());
  if (!opened) {
    std::fprintf(stderr, "open %s: %s\n", dir.c_str(), to_string(opened.error()).c_str());
    std::exit(1);
  }
#ifdef VELLUMARK_HAS_WORKER_EMBEDDING
  auto made = Engine::create(std::move(*opened), std::make_unique<ProjectionModel>());
  if (!made) check(fail(made.error()), "engine");
  Engine& engine = *made;
  Store* store = &engine.store();
  const auto embed_waiting = [&engine] {
    while (!app::embed_step(engine, app::kEmbedBatch).idle) {
    }
  };
  constexpr int kEmbedEvery = app::kEmbedBatch;
#else
  Store* store = &*opened;
  const auto embed_waiting = [] {};
  constexpr int kEmbedEvery = 1;
#endif
#ifdef VELLUMARK_HAS_EVENT_VECTORS
  // The worker's first pass on a new store finds no older vectors to copy: the upgrade is
  // done before the first event comes, as in a memory the application made.
  if (auto r = upgrade_event_vectors_step(*store); !r) check(fail(r.error()), "upgrade vectors");
#endif
  std::mt19937_64 rng(42);
  const int imported = count / 20;
  const int live = count - imported;
  const auto step = milliseconds(86'400'000 / kEventsPerDay);
  const DateTime live_start = kNewest - step * live;
  const auto import_step = milliseconds(365LL * 86'400'000 / std::max(imported, 1));
  const int batch = 5000;
  for (int start = 0; start < count; start += batch) {
    auto tx = Transaction::begin(store->conn());
    if (!tx) check(fail(tx.error()), "begin");
    const int end = std::min(count, start + batch);
    for (int i = start; i < end; ++i) {
      const bool is_import = i < imported;
      DateTime at = is_import ? live_start - hours(24 * 365) + import_step * i
                              : live_start + step * (i - imported);
      at += milliseconds(static_cast<std::int64_t>(rng() % 30'000));
      Event e = make_event(rng, i, at, is_import);
      auto id = store->insert_event(e);
      if (!id) check(fail(id.error()), "insert event");
#ifndef VELLUMARK_HAS_WORKER_EMBEDDING
      check(insert_vector(*store, *id, projection().vector_of(embed_input(embed_text(e)))),
            "insert vector");
#endif
      if ((i + 1) % kEmbedEvery == 0 || i + 1 == end) embed_waiting();
    }
    check(tx->commit(), "commit");
    if ((start / batch) % 20 == 0)
      std::fprintf(stderr, "building %d events: %d\r", count, start + batch);
  }
  std::fprintf(stderr, "\n");
  check(store->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

// $VELLUMARK_SEARCH_CORPUS replaces the folder name's prefix, so that two builds can each
// keep a copy of the same memory (one build's schema upgrade then leaves the other's alone).
fs::path memory_dir(int count) {
  const char* prefix = std::getenv("VELLUMARK_SEARCH_CORPUS");
  return fs::temp_directory_path() /
         (std::string(prefix != nullptr ? prefix : "vellumark-search-memory-") +
          std::to_string(count));
}

// Every store the benchmarks open, closed before the program ends: SQLCipher's own shutdown
// runs at exit, and a connection closed after it crashes the program.
std::map<int, std::unique_ptr<Store>>& open_stores() {
  static std::map<int, std::unique_ptr<Store>> stores;
  return stores;
}

Store& memory(int count) {
  auto& stores = open_stores();
  if (auto it = stores.find(count); it != stores.end()) return *it->second;
  const fs::path dir = memory_dir(count);
  if (!fs::exists(dir / "ready")) {
    fs::remove_all(dir);
    build_memory(dir, count);
    std::ofstream(dir / "ready") << "1";
  }
  auto began = std::chrono::steady_clock::now();
  auto store = Store::open(dir, testing::test_key());
  if (!store) {
    std::fprintf(stderr, "open %s: %s\n", dir.c_str(), to_string(store.error()).c_str());
    std::exit(1);
  }
  const double open_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  if (open_ms > 1000) std::fprintf(stderr, "opening (and upgrading) took %.0f ms\n", open_ms);
#ifdef VELLUMARK_HAS_EVENT_VECTORS
  // A memory built by an older build of this benchmark (vectors in the older tables only) gets
  // them copied to the plain table as the maintenance worker copies them, step by step; one
  // built as above has nothing to copy.
  began = std::chrono::steady_clock::now();
  int steps = 0;
  for (;; ++steps) {
    auto more = upgrade_event_vectors_step(*store);
    if (!more) check(fail(more.error()), "upgrade vectors");
    if (!*more) break;
  }
  if (steps > 0)
    std::fprintf(stderr, "copied the vectors in %d steps, %.0f ms\n", steps,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                     .count());
#endif
  return *stores.emplace(count, std::make_unique<Store>(std::move(*store))).first->second;
}

// The query is run through an encoder of MiniLM's shape for its cost; the vector used is the
// query's projection (see the top of the file).
class QueryEncoder : public Embedder {
 public:
  QueryEncoder() {
    std::vector<std::string> vocab = testing::tiny_vocab();
    for (std::size_t r = 0; r < vocabulary().size() && vocab.size() < 30'522; ++r)
      vocab.push_back(vocabulary().words()[r]);
    testing::write_tiny_model(dir_.path(), {.layers = 6,
                                            .intermediate = 1536,
                                            .max_positions = 512,
                                            .vocab = vocab,
                                            .vocab_size = 30'522,
                                            .write_q8 = false});
    auto loaded = MiniLmEmbedder::load(dir_.path());
    if (!loaded) {
      std::fprintf(stderr, "model: %s\n", to_string(loaded.error()).c_str());
      std::exit(1);
    }
    model_ = std::move(*loaded);
  }
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    auto encoded = model_->embed(texts);
    if (!encoded) return fail(encoded.error());
    benchmark::DoNotOptimize(encoded->data());
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) out.push_back(projection().vector_of(t));
    return out;
  }

 private:
  testing::TempDir dir_;
  std::unique_ptr<MiniLmEmbedder> model_;
};

std::unique_ptr<QueryEncoder>& encoder_slot() {
  static std::unique_ptr<QueryEncoder> encoder;
  return encoder;
}
QueryEncoder& encoder() {
  if (!encoder_slot()) encoder_slot() = std::make_unique<QueryEncoder>();
  return *encoder_slot();
}

const std::vector<std::string> kGeneral = {"invoice",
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
                                           "garden",
                                           "project update",
                                           "data",
                                           "invoice from last week",
                                           "report from github",
                                           "meeting",
                                           "review notes from last month"};

// A common word (or its synonym group) with a filter that few of its matches pass.
const std::vector<std::string> kFiltered = {
    "invoice from last week",  "bill from gmail",       "invoice pdf",
    "report yesterday",        "receipt from whatsapp", "meeting notes from slack",
    "design review this week", "error screenshot",      "tax pdf from last month",
    "invoice from dropbox",    "report spreadsheet",    "invoice downloads",
    "notes about the project", "data from linkedin",    "update from github last week"};

std::vector<std::string> pasted_texts() {
  std::vector<std::string> out;
  std::mt19937_64 rng(99);
  for (int i = 0; i < 4; ++i) out.push_back(vocabulary().text(rng, 5000));
  return out;
}

// The processor time of the whole process (the encoder's worker threads included), which a
// loaded machine inflates far less than the wall clock.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Latencies {
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  double cpu_begin = -1;
  // Call right before the timed work, whose wall-clock start is then passed to add().
  void start() { cpu_begin = process_cpu_ms(); }
  void add(std::chrono::steady_clock::time_point begin) {
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                     .count());
    if (cpu_begin >= 0) cpu_ms.push_back(process_cpu_ms() - cpu_begin);
    cpu_begin = -1;
  }
  static double at(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
  }
  void report(benchmark::State& state) {
    if (ms.empty()) return;
    state.counters["p50_ms"] = at(ms, 0.50);
    state.counters["p95_ms"] = at(ms, 0.95);
    state.counters["p99_ms"] = at(ms, 0.99);
    state.counters["max_ms"] = at(ms, 1.0);
    if (cpu_ms.size() == ms.size()) {
      state.counters["cpu_p50_ms"] = at(cpu_ms, 0.50);
      state.counters["cpu_p95_ms"] = at(cpu_ms, 0.95);
    }
  }
};

void run_queries(benchmark::State& state, const std::vector<std::string>& queries, bool hybrid) {
  Store& store = memory(static_cast<int>(state.range(0)));
  Embedder* embedder = hybrid ? &encoder() : nullptr;
  // Warm up once: the bit index loads on first use and pages are decrypted into the cache.
  for (const std::string& q : queries) (void)search_memory(store, embedder, q, kNow, 40, {});
  Latencies latencies;
  std::vector<std::pair<double, std::string>> slowest;
  for (auto _ : state) {
    for (const std::string& q : queries) {
      latencies.start();
      auto begin = std::chrono::steady_clock::now();
      auto r = search_memory(store, embedder, q, kNow, 40, {});
      latencies.add(begin);
      if (!r) {
        state.SkipWithError(to_string(r.error()).c_str());
        return;
      }
      slowest.emplace_back(latencies.ms.back(), q.substr(0, 40));
      benchmark::DoNotOptimize(r);
    }
  }
  latencies.report(state);
  std::sort(slowest.rbegin(), slowest.rend());
  std::string label = "slowest:";
  for (std::size_t i = 0; i < 3 && i < slowest.size(); ++i)
    label += " \"" + slowest[i].second + "\" " +
             std::to_string(static_cast<int>(slowest[i].first)) + "ms";
  state.SetLabel(label);
}

void BM_Keyword(benchmark::State& state) {
  run_queries(state, kGeneral, false);
}
void BM_Hybrid(benchmark::State& state) {
  run_queries(state, kGeneral, true);
}
void BM_Filtered(benchmark::State& state) {
  run_queries(state, kFiltered, true);
}
void BM_Pasted(benchmark::State& state) {
  run_queries(state, pasted_texts(), true);
}
BENCHMARK(BM_Keyword)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hybrid)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pasted)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The meaning side alone (pre-selection, filter, exact cosine), the query's vector made
// beforehand, with no filter and with a week's window.
class FixedVectors : public Embedder {
 public:
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    std::vector<std::vector<float>> out;
    for (const std::string& t : texts) {
      auto it = vectors.find(t);
      out.push_back(it != vectors.end() ? it->second : projection().vector_of(t));
    }
    return out;
  }
  std::map<std::string, std::vector<float>> vectors;
};

void BM_MeaningSide(benchmark::State& state) {
  Store& store = memory(static_cast<int>(state.range(0)));
  FixedVectors fixed;
  for (const std::string& q : kGeneral) fixed.vectors[embed_input(q)] = projection().vector_of(q);
  const bool windowed = state.range(1) != 0;
  EventFilter filter;
  if (windowed) filter.time_range = TimeWindow{kNewest - hours(24 * 7), kNewest};
  (void)search_candidates(store, CandidateQuery{&fixed, "warm up", {}, {}, filter, false});
  Latencies latencies;
  for (auto _ : state) {
    for (const std::string& q : kGeneral) {
      CandidateQuery cq{&fixed, q, {}, {}, filter, false};
      latencies.start();
      auto begin = std::chrono::steady_clock::now();
      auto r = search_candidates(store, cq);
      latencies.add(begin);
      if (!r) {
        state.SkipWithError(to_string(r.error()).c_str());
        return;
      }
      benchmark::DoNotOptimize(r);
    }
  }
  latencies.report(state);
  state.SetLabel(windowed ? "last week's window" : "no filter");
}
BENCHMARK(BM_MeaningSide)
    ->Args({100'000, 0})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

#ifdef VELLUMARK_HAS_EVENT_VECTORS
// The pre-selection's pass over a million sign-bit vectors (no store): the Hamming distances
// with the processor's 512-bit population count (1) or one 64-bit count a word (0), and the
// counting selection of the 600 nearest.
void BM_HammingPass(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  std::mt19937_64 rng(1);
  std::vector<SignBits> bits(1'000'000);
  for (SignBits& b : bits)
    for (auto& w : b) w = rng();
  const SignBits query{rng(), rng(), rng(), rng(), rng(), rng()};
  std::vector<std::uint16_t> distances(bits.size());
  for (auto _ : state) {
    hamming_distances(bits, query, distances, wide);
    benchmark::DoNotOptimize(distances.data());
  }
  state.SetLabel(wide ? "512-bit" : "64-bit");
}
BENCHMARK(BM_HammingPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NearestOfAMillion(benchmark::State& state) {
  std::mt19937_64 rng(2);
  BitIndex index;
  index.reserve(1'000'000);
  for (std::int64_t id = 1; id <= 1'000'000; ++id)
    index.append_unchecked(id, SignBits{rng(), rng(), rng(), rng(), rng(), rng()});
  const SignBits query{rng(), rng(), rng(), rng(), rng(), rng()};
  for (auto _ : state) benchmark::DoNotOptimize(index.nearest(query, 600));
}
BENCHMARK(BM_NearestOfAMillion)->Unit(benchmark::kMillisecond);
#endif

// The first search on a store just opened (its own connection, so its page cache and bit
// index start empty; the operating system's file cache is warm), and the first after a
// deletion, each against the same search run again at once. A build that loads the bit index
// at start reports that load apart (load_at_start_ms); otherwise the first search loads it.
void BM_FirstSearch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  (void)memory(count);  // built and checked
  Embedder* embedder = &encoder();
  const std::string q = "invoice";
  Latencies load, first, warm, after_delete, warm_after;
  for (auto _ : state) {
    auto store = Store::open(memory_dir(count), testing::test_key());
    if (!store) {
      state.SkipWithError(to_string(store.error()).c_str());
      return;
    }
    auto begin = std::chrono::steady_clock::now();
#ifdef VELLUMARK_HAS_EVENT_VECTORS
    // This build loads the bit index at start, before the first search.
    if (auto loaded = ensure_bit_index(*store); !loaded) {
      state.SkipWithError(to_string(loaded.error()).c_str());
      return;
    }
    load.add(begin);
    begin = std::chrono::steady_clock::now();
#endif
    auto r = search_memory(*store, embedder, q, kNow, 40, {});
    first.add(begin);
    begin = std::chrono::steady_clock::now();
    r = search_memory(*store, embedder, q, kNow, 40, {});
    warm.add(begin);

    // One event recorded with its vector, then deleted again: the memory ends as it began.
    std::mt19937_64 rng(7);
    Event e = make_event(rng, 0, kNewest, true);
    auto id = store->insert_event(e);
#ifdef VELLUMARK_HAS_EVENT_VECTORS
    if (!id || !store_event_vector(*store, *id, projection().vector_of(embed_text(e)))) {
#else
    if (!id || !insert_vector(*store, *id, projection().vector_of(embed_text(e)))) {
#endif
      state.SkipWithError("could not add the event to delete");
      return;
    }
    if (auto d = delete_where(*store, EventCriteria{.id = *id}); !d) {
      state.SkipWithError(to_string(d.error()).c_str());
      return;
    }
    begin = std::chrono::steady_clock::now();
    r = search_memory(*store, embedder, q, kNow, 40, {});
    after_delete.add(begin);
    begin = std::chrono::steady_clock::now();
    r = search_memory(*store, embedder, q, kNow, 40, {});
    warm_after.add(begin);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
  }
  auto best = [](const Latencies& l) {
    return l.ms.empty() ? 0.0 : *std::min_element(l.ms.begin(), l.ms.end());
  };
  state.counters["load_at_start_ms"] = best(load);
  state.counters["first_ms"] = best(first);
  state.counters["warm_ms"] = best(warm);
  state.counters["extra_ms"] = best(first) - best(warm);
  state.counters["after_delete_ms"] = best(after_delete);
  state.counters["delete_extra_ms"] = best(after_delete) - best(warm_after);
}
BENCHMARK(BM_FirstSearch)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One query from $VELLUMARK_BENCH_QUERY ("pasted" for the first pasted text), for looking at
// a slow case on its own: hybrid when $VELLUMARK_BENCH_HYBRID is set, and with the slow
// statements of its last run printed when $VELLUMARK_BENCH_TRACE is set.
void BM_OneQuery(benchmark::State& state) {
  const char* env = std::getenv("VELLUMARK_BENCH_QUERY");
  if (env == nullptr) {
    state.SkipWithError("set VELLUMARK_BENCH_QUERY");
    return;
  }
  const std::string q = std::string(env) == "pasted" ? pasted_texts().front() : env;
  Store& store = memory(static_cast<int>(state.range(0)));
  Embedder* embedder = std::getenv("VELLUMARK_BENCH_HYBRID") ? &encoder() : nullptr;
  (void)search_memory(store, embedder, q, kNow, 40, {});
  Latencies latencies;
  for (auto _ : state) {
    latencies.start();
    auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(search_memory(store, embedder, q, kNow, 40, {}));
    latencies.add(begin);
  }
  latencies.report(state);
  if (std::getenv("VELLUMARK_BENCH_TRACE")) {
    testing::print_slow_statements(store,
                                   [&] { (void)search_memory(store, embedder, q, kNow, 40, {}); });
  }
}
BENCHMARK(BM_OneQuery)->Arg(100'000)->Arg(1'000'000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

void close_everything() {
  open_stores().clear();
  encoder_slot().reset();
}

}  // namespace vellumark

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vellumark::close_everything();
  return 0;
}
