// The offline tools and the enrich worker's picture work on realistic sizes: text
// recognition of a 1920 × 1080 screenshot of text, a thumbnail of a 6000 × 4000 JPEG,
// removing the hidden details of that JPEG (upright: bytes copied; turned: decoded and
// written again), and joining two PDFs of 200 pages each.
//
// The fixtures are made at start in a temporary folder. Run: build/release/bench/tools_bench
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/testing/documents.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "core/tools/pdf_pages.h"
#include "core/tools/strip_metadata.h"
#include "desktop/ocr/recognize.h"
#include "desktop/platform/linux/tesseract_recognizer.h"
#include "desktop/thumbnails/thumbnail.h"

namespace vellumark {
namespace {

namespace t = vellumark::testing;

const char* const kWords[] = {"the",    "people", "work",   "about",   "time",    "year",   "good",
                              "new",    "first",  "last",   "long",    "great",   "little", "own",
                              "other",  "old",    "right",  "big",     "high",    "small",  "large",
                              "next",   "early",  "young",  "public",  "water",   "house",  "world",
                              "family", "money",  "story",  "school",  "market",  "city",   "night",
                              "paper",  "window", "letter", "garden",  "music",   "river",  "table",
                              "mother", "report", "update", "meeting", "invoice", "project"};

struct Fixtures {
  t::TempDir dir;
  std::string screenshot;  // path
  std::string photo;       // path of the 6000 × 4000 JPEG
  std::string photo_bytes;
  std::string turned_photo_bytes;  // the same with EXIF orientation 6
  std::string pdf_a, pdf_b;

  Fixtures() {
    // A screen of UI-sized text: 50 lines of 10 to 16 common words.
    std::mt19937 rng(7);
    std::string text;
    for (int line = 0; line < 50; ++line) {
      const int n = 10 + static_cast<int>(rng() % 7);
      for (int i = 0; i < n; ++i)
        text += std::string(kWords[rng() % std::size(kWords)]) + (i + 1 < n ? " " : "\n");
    }
    screenshot = (dir / "screenshot.png").string();
    t::write_file(screenshot, t::encode(t::text_picture(text, 1920, 1080, 14), ".png"));

    // A photo-like 24-megapixel picture: smooth gradients with grain.
    vips::VImage xy = vips::VImage::xyz(6000, 4000);
    vips::VImage r = xy.extract_band(0) * (255.0 / 6000);
    vips::VImage g = xy.extract_band(1) * (255.0 / 4000);
    vips::VImage b = (r + g) / 2;
    vips::VImage grain =
        vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 12.0)) - 128;
    vips::VImage photo_image =
        (r.bandjoin(g).bandjoin(b) + grain)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    photo_image = photo_image.copy_memory();
    photo_bytes = t::jpeg_with_details(
        photo_image, {.orientation = 1, .gps = true, .camera = true, .xmp = true, .comment = true});
    turned_photo_bytes = t::jpeg_with_details(photo_image, {.orientation = 6, .gps = true});
    photo = (dir / "photo.jpg").string();
    t::write_file(photo, photo_bytes);

    // Two documents of 200 pages of text.
    std::vector<std::string> pages;
    for (int p = 0; p < 200; ++p)
      pages.push_back("Page " + std::to_string(p + 1) + "\nThe quarterly report of the market.");
    t::write_pdf(dir / "a.pdf", pages);
    t::write_pdf(dir / "b.pdf", pages);
    pdf_a = t::read_file(dir / "a.pdf");
    pdf_b = t::read_file(dir / "b.pdf");
  }
};

// CPU time of the whole process (all threads) in milliseconds: on a shared, loaded machine
// it says more about the work than the wall clock does.
double process_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Adds the process CPU time per iteration as the counter "process_cpu_ms".
class ProcessCpu {
 public:
  explicit ProcessCpu(benchmark::State& state) : state_(state), start_(process_cpu_ms()) {}
  ~ProcessCpu() {
    if (state_.iterations() > 0)
      state_.counters["process_cpu_ms"] = (process_cpu_ms() - start_) / state_.iterations();
  }

 private:
  benchmark::State& state_;
  double start_;
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void BM_OcrScreenshot(benchmark::State& state) {
  Fixtures& f = fixtures();
  // The argument is the number of engines one call may use.
  app::TesseractRecognizer recognizer({.threads = static_cast<unsigned>(state.range(0))});
  // Starting the engines reads the language data once; the application pays it once too.
  (void)app::recognize_text(recognizer, f.screenshot);
  ProcessCpu cpu(state);
  size_t lines = 0;
  for (auto _ : state) {
    auto found = app::recognize_text(recognizer, f.screenshot);
    if (!found) state.SkipWithError(found.error().message.c_str());
    lines = found ? found->size() : 0;
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_OcrScreenshot)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_ThumbnailOf6000x4000Jpeg(benchmark::State& state) {
  Fixtures& f = fixtures();
  ProcessCpu cpu(state);
  const std::string dest = (f.dir / "thumbs" / "1.jpg").string();
  for (auto _ : state) {
    auto made = app::make_thumbnail(f.photo, dest);
    if (!made) state.SkipWithError(made.error().message.c_str());
  }
}
BENCHMARK(BM_ThumbnailOf6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripUpright6000x4000Jpeg(benchmark::State& state) {
  Fixtures& f = fixtures();
  ProcessCpu cpu(state);
  for (auto _ : state) benchmark::DoNotOptimize(strip_picture_metadata(f.photo_bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.photo_bytes.size()));
}
BENCHMARK(BM_StripUpright6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripTurned6000x4000Jpeg(benchmark::State& state) {
  Fixtures& f = fixtures();
  ProcessCpu cpu(state);
  for (auto _ : state) benchmark::DoNotOptimize(strip_picture_metadata(f.turned_photo_bytes));
}
BENCHMARK(BM_StripTurned6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading both documents is part of the job, as it is for the tool command.
void BM_Join200And200PagePdfs(benchmark::State& state) {
  Fixtures& f = fixtures();
  ProcessCpu cpu(state);
  std::vector<PagePick> picks;
  for (size_t d = 0; d < 2; ++d)
    for (std::uint32_t p = 1; p <= 200; ++p) picks.push_back({d, p});
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<LoadedPdf> docs;
    docs.push_back(std::move(*load_pdf(f.pdf_a)));
    docs.push_back(std::move(*load_pdf(f.pdf_b)));
    auto joined = write_pages_pdf(std::move(docs), picks);
    if (!joined) state.SkipWithError(joined.error().into_message().c_str());
    bytes = joined ? joined->size() : 0;
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Join200And200PagePdfs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
