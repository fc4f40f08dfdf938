// Tidy: the suggestions over a Downloads folder of 6,000 files holding 300 identical pairs
// (a first run that hashes them, and a second run from the hash cache), a move of 1,000
// files with the undo of every one, and a name proposal for a 20,000-character document.
// Run: build/release/bench/tidy_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/sqlite.h"
#include "core/library/file_info.h"
#include "core/library/paths.h"
#include "core/store/store.h"
#include "core/testing/random_text.h"
#include "core/testing/test_store.h"
#include "core/tidy/move.h"
#include "core/tidy/smart_rename.h"
#include "core/tidy/suggestions.h"
#include "core/tidy/trash.h"
#include "core/tidy/undo.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6000;
constexpr int kPairs = 300;
constexpr int kMoved = 1000;
constexpr std::int64_t kNowSecs = 1'750'000'000;
const DateTime kNow = DateTime(std::chrono::seconds(kNowSecs));

const char* const kWords[] = {"invoice", "total",   "amount",  "due",    "payment",  "order",
                              "account", "service", "monthly", "tax",    "summary",  "receipt",
                              "date",    "period",  "balance", "number", "customer", "plan"};

std::int64_t add_event(Store& store, const std::string& path, SourceType source,
                       std::optional<std::string> text) {
  Event e;
  e.timestamp_start = DateTime(std::chrono::seconds(kNowSecs - 40 * 86'400));
  e.source_type = source;
  e.event_type = source == SourceType::download ? EventType::downloaded : EventType::created;
  e.file_path = path;
  e.extracted_text = std::move(text);
  return store.insert_event(e).value();
}

// A home folder with a Downloads folder of 6,000 files: 300 pairs of identical files, and
// 5,400 files of distinct sizes, some of them invoices with generic names, screenshots,
// installers and sensitive files, each with its event and its file information.
struct Library {
  testing::TempDir home;
  testing::TestStore t;
  TidyScope scope;

  Library() {
    const fs::path downloads = home / "Downloads";
    for (auto f : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / f);
    scope = tidy_scope({downloads, home / "Desktop", home / "Documents", home.path()},
                       PrivacySettings{});
    std::mt19937 rng(11);
    auto tx = Transaction::begin(t.store.conn());
    for (int i = 0; i < kFiles; ++i) {
      std::string name;
      std::string content;
      std::int64_t size = 0;
      std::optional<std::string> category;
      std::optional<std::string> text;
      std::optional<std::string> sensitive;
      SourceType source = SourceType::download;
      if (i < 2 * kPairs) {
        // Pair p: two files of 4,096 + 37 × p bytes with the same content.
        const int pair = i / 2;
        name = "copy-" + std::to_string(pair) + (i % 2 ? " (1)" : "") + ".bin";
        content.assign(4096 + 37 * pair, static_cast<char>('a' + pair % 26));
      } else {
        // Distinct sizes from 100,000 bytes up (sparse files): none shares its size.
        size = 100'000 + i;
        switch (i % 10) {
          case 0:
            name = "Scan " + std::to_string(i) + ".pdf";
            category = "invoices";
            text = "Invoice date: 12 Mar 2024\nFrom: Vendor " + std::to_string(i % 50) + "\n" +
                   testing::random_words(rng, kWords, 200) + "\namount due 120";
            break;
          case 1:
            name = "Screenshot 2024-03-0" + std::to_string(i % 9 + 1) + " at 10." +
                   std::to_string(i) + ".png";
            category = "screenshots";
            text = "Payment successful " + testing::random_words(rng, kWords, 30);
            source = SourceType::screenshot;
            break;
          case 2:
            name = "Tool-" + std::to_string(i) + "-Setup-1.2.dmg";
            category = "installers";
            break;
          case 3:
            name = "statement-" + std::to_string(i) + ".pdf";
            category = "documents";
            sensitive = "Looks like a bank statement";
            break;
          default:
            name = "notes " + std::to_string(i) + ".txt";
            category = "documents";
        }
      }
      const fs::path path = downloads / name;
      testing::write_file(path, content);
      if (size > 0)
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
      else
        size = static_cast<std::int64_t>(content.size());
      const std::string p = path.string();
      const std::int64_t id = add_event(t.store, p, source, text);
      (void)upsert_file_info(t.store, {.path = p,
                                       .event_id = id,
                                       .name = path_file_name(p),
                                       .ext = path_file_ext(p),
                                       .category = category,
                                       .confidence = category ? std::optional(0.9) : std::nullopt,
                                       .size = size,
                                       .mtime = kNowSecs - (i % 400) * 86'400,
                                       .has_text = text.has_value(),
                                       .sensitive = sensitive});
    }
    (void)tx->commit();
  }
};

Library& library() {
  static Library lib;
  return lib;
}

const std::vector<std::string> kApps = {"Tool 1200", "Pixelpad Pro", "Terminal"};

void BM_SuggestionsFirstRunHashing(benchmark::State& state) {
  Library& lib = library();
  std::size_t identical = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)lib.t.store.conn().exec(
        "UPDATE file_info SET hash = NULL, hash_size = NULL, hash_mtime = NULL");
    state.ResumeTiming();
    auto s = build_tidy_suggestions(lib.t.store, lib.scope, kNow, {}, kApps);
    identical = s->space[0].items.size();
  }
  state.counters["identical"] = static_cast<double>(identical);
}
BENCHMARK(BM_SuggestionsFirstRunHashing)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SuggestionsFromHashCache(benchmark::State& state) {
  Library& lib = library();
  (void)build_tidy_suggestions(lib.t.store, lib.scope, kNow, {}, kApps);  // fills the cache
  std::size_t count = 0;
  for (auto _ : state) {
    auto s = build_tidy_suggestions(lib.t.store, lib.scope, kNow, {}, kApps);
    count = s->count;
    benchmark::DoNotOptimize(s);
  }
  state.counters["suggestions"] = static_cast<double>(count);
}
BENCHMARK(BM_SuggestionsFromHashCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Move1000FilesAndUndo(benchmark::State& state) {
  testing::TempDir home;
  testing::TestStore t;
  const fs::path downloads = home / "Downloads";
  fs::create_directories(downloads);
  const TidyScope scope =
      tidy_scope({downloads, home / "Desktop", home / "Documents", home.path()}, PrivacySettings{});
  std::vector<fs::path> files;
  for (int i = 0; i < kMoved; ++i) {
    files.push_back(downloads / ("file " + std::to_string(i) + ".pdf"));
    testing::write_file(files.back(), std::string(2000, 'm'));
    add_event(t.store, files.back().string(), SourceType::download, std::nullopt);
  }
  FolderTrash trash = FolderTrash::in_home(home.path());
  for (auto _ : state) {
    auto moved = tidy_move_files(t.store, scope, {}, files, home / "Documents/Sorted",
                                 "Documents › Sorted", "group", kNow);
    for (auto it = moved->action_ids.rbegin(); it != moved->action_ids.rend(); ++it)
      (void)undo_tidy_action(t.store, *it, false, trash);
  }
  state.SetItemsProcessed(state.iterations() * kMoved);
}
BENCHMARK(BM_Move1000FilesAndUndo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ProposeNameFor20000Characters(benchmark::State& state) {
  testing::TempDir dir;
  testing::write_file(dir / "Scan 001.pdf", "x");
  std::mt19937 rng(5);
  std::string text = "TAX INVOICE\nInvoice date: 12 Mar 2024\nFrom: Acme Traders\n";
  while (text.size() < 20'000) text += testing::random_words(rng, kWords, 12) + "\n";
  text.resize(20'000);
  std::size_t length = 0;
  for (auto _ : state) {
    auto p =
        propose_document_name(FileCategory::invoices, dir / "Scan 001.pdf", "Scan 001.pdf", text);
    length = p->name.size();
  }
  benchmark::DoNotOptimize(length);
}
BENCHMARK(BM_ProposeNameFor20000Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
