// Document text extraction: a 50-page PDF and a 5 MB DOCX, both generated at start. The
// throughput is the size of the file read per second. Run: build/release/bench/extract_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/testing/documents.h"
#include "core/testing/random_text.h"
#include "core/testing/temp_dir.h"
#include "core/text/extract.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {
    "invoice",  "payment", "quarterly", "report",   "meeting", "contract", "renewal", "policy",
    "warranty", "budget",  "review",    "schedule", "project", "delivery", "account", "balance",
    "customer", "service", "period",    "total",    "amount",  "summary",  "section", "clause",
    "the",      "and",     "of",        "to",       "for",     "with",     "on",      "by"};

std::string words(std::mt19937& rng, int n) {
  return testing::random_words(rng, kWords, n);
}

// The fixtures live as long as the program.
const testing::TempDir& fixture_dir() {
  static const testing::TempDir dir;
  return dir;
}

// 50 pages of 45 lines of about 70 characters each.
const fs::path& pdf_file() {
  static const fs::path path = [] {
    std::mt19937 rng(7);
    std::vector<std::string> pages;
    for (int p = 0; p < 50; ++p) {
      std::string page;
      for (int line = 0; line < 45; ++line) page += words(rng, 10) + "\n";
      pages.push_back(page);
    }
    fs::path file = fixture_dir() / "fifty-pages.pdf";
    testing::write_pdf(file, pages);
    return file;
  }();
  return path;
}

// Words of random letters, which deflate about as poorly as real prose with its varied
// vocabulary does (a fixed small word list would compress tenfold).
std::string letters(std::mt19937& rng, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    int len = 2 + static_cast<int>(rng() % 9);
    for (int j = 0; j < len; ++j) out += static_cast<char>('a' + rng() % 26);
  }
  return out;
}

// Paragraphs of several formatted runs, deflated as a word processor does; the paragraph
// count is sized from a trial so that the container is about 5 MB.
const fs::path& docx_file() {
  static const fs::path path = [] {
    fs::path file = fixture_dir() / "five-mb.docx";
    auto write = [&](int paragraphs) {
      std::mt19937 rng(11);
      std::string body;
      for (int i = 0; i < paragraphs; ++i)
        body += testing::docx_paragraph({letters(rng, 6), letters(rng, 12), letters(rng, 4)});
      testing::write_docx(file, testing::docx_document(body));
      return static_cast<double>(fs::file_size(file));
    };
    constexpr int kTrial = 2'000;
    write(static_cast<int>(kTrial * 5e6 / write(kTrial)) + 1);
    return file;
  }();
  return path;
}

void run(benchmark::State& state, const fs::path& file, int pages = 0) {
  std::int64_t size = static_cast<std::int64_t>(fs::file_size(file));
  for (auto _ : state) {
    auto text = extract_text(file);
    if (!text) state.SkipWithError("no text extracted");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  if (pages > 0) state.SetItemsProcessed(state.iterations() * pages);  // pages per second
}

void BM_ExtractPdf50Pages(benchmark::State& state) {
  run(state, pdf_file());
}
void BM_ExtractDocx5MB(benchmark::State& state) {
  run(state, docx_file());
}

// 20,000 short pages: only the first pages, those that give the text kept, are read.
void BM_ExtractPdf20000Pages(benchmark::State& state) {
  static const fs::path file = [] {
    fs::path path = fixture_dir() / "many-pages.pdf";
    std::vector<std::string> pages;
    for (int i = 0; i < 20'000; ++i)
      pages.push_back("Page " + std::to_string(i) + " of the long report");
    testing::write_pdf(path, pages);
    return path;
  }();
  run(state, file, 20'000);
}

// The text is read in a child process: wall time is what counts.
BENCHMARK(BM_ExtractPdf50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractPdf20000Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractDocx5MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
