// The tool jobs as the pages run them: each a tool_run call through the real dispatcher and
// its run time, files in and files out, with the real text recogniser.
//
//   searchable   a PDF of 20 scanned pages: seconds per page, and the longest gap between
//                two progress events (how long a stop can wait)
//   merge        two PDFs of 200 pages each (goal: at most 500 ms)
//   strip        the hidden details of a 6000 × 4000 JPEG (goal: at most 150 ms), and the same
//                photo at EXIF orientation 6, which is decoded and written again upright
//   shrink       that JPEG to 1600 pixels
//   blur_find    tool_blur_find on a 1920 × 1080 screenshot of text
//
// Each figure is the median of a few runs, wall clock, with the process's CPU time beside it
// (on a shared machine it says more about the work). The fixtures are made at start in a
// temporary folder. Run: build/release/bench/tool_jobs_bench [runs]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/testing/documents.h"
#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/table.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/platform/linux/tesseract_recognizer.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
namespace t = vellumark::testing;
using Clock = std::chrono::steady_clock;

double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Keeps the moment of every progress event.
class TimingShell : public app::RecordingShell {
 public:
  Result<void> emit_to(std::string_view, std::string_view, const Json&) override {
    std::lock_guard lock(mutex);
    events.push_back(Clock::now());
    return {};
  }
  std::mutex mutex;
  std::vector<Clock::time_point> events;
};

struct Bench {
  TimingShell shell;
  app::TesseractRecognizer recognizer;
  app::Facilities platform;
  app::AppHandle handle;
  app::TaskRuntime runtime;
  app::Dispatcher dispatcher;

  explicit Bench(const fs::path& data_dir) {
    platform.text_recognizer = &recognizer;
    auto state = std::make_shared<app::AppState>();
    state->data_dir = data_dir;
    handle = app::AppHandle{&shell, &platform, state};
    dispatcher =
        app::Dispatcher{std::make_shared<app::CommandTable>(app::command_table()), &runtime};
  }
  ~Bench() { runtime.stop(std::chrono::seconds(30)); }

  // One call, waited for; the reply's text. Exits on a rejection: the figures would be of
  // nothing.
  std::string call(const std::string& name, const OrderedJson& args) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<app::PageReply> reply;
    app::PageCall c{name, args.dump(), "main", [&](app::PageReply r) {
                      std::lock_guard lock(mutex);
                      reply = std::move(r);
                      cv.notify_all();
                    }};
    app::invoke_handler(dispatcher, handle, c);
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return reply.has_value(); });
    if (!reply->ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), reply->json.c_str());
      std::exit(1);
    }
    return reply->json;
  }
};

struct Figure {
  double wall_ms;
  double cpu_ms;
};

// The median run of `work`, which `clean` undoes between runs.
template <class Work, class Clean>
Figure measure(int runs, Work work, Clean clean) {
  std::vector<Figure> figures;
  for (int i = 0; i < runs; ++i) {
    const double cpu0 = cpu_ms();
    const auto t0 = Clock::now();
    work();
    figures.push_back(
        {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), cpu_ms() - cpu0});
    clean();
  }
  std::sort(figures.begin(), figures.end(),
            [](const Figure& a, const Figure& b) { return a.wall_ms < b.wall_ms; });
  return figures[figures.size() / 2];
}

void remove_results(const fs::path& dir, std::string_view marker) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(marker) != std::string::npos) fs::remove(entry);
}

// A photo-like 6000 × 4000 picture: smooth gradients with grain.
vips::VImage photo_picture() {
  vips::VImage xy = vips::VImage::xyz(6000, 4000);
  vips::VImage r = xy.extract_band(0) * (255.0 / 6000);
  vips::VImage g = xy.extract_band(1) * (255.0 / 4000);
  vips::VImage b = (r + g) / 2;
  vips::VImage grain =
      vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 12.0)) - 128;
  return (r.bandjoin(g).bandjoin(b) + grain)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

// A page of text as a scanner gives it: 1700 × 2200 pixels (200 dpi letter), 40 lines.
std::string scanned_text_page(std::mt19937& rng) {
  static const char* const words[] = {"the",    "report", "market", "invoice", "project",
                                      "annual", "review", "budget", "meeting", "summary",
                                      "total",  "paid",   "order",  "number",  "client"};
  std::string text;
  for (int line = 0; line < 40; ++line) {
    for (int i = 0; i < 9; ++i) text += std::string(words[rng() % std::size(words)]) + " ";
    text += "\n";
  }
  return t::encode(t::text_picture(text, 1700, 2200, 30, 80), ".jpg", 85);
}

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) {
  using namespace vellumark;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  t::TempDir dir;
  Bench bench(dir.path());
  auto path = [&](const char* name) { return (dir / name).string(); };

  std::printf("making the fixtures...\n");
  std::mt19937 rng(11);
  t::FixturePdf scan;
  for (int i = 0; i < 20; ++i) {
    t::FixturePage page;
    page.media_box = std::array<int, 4>{0, 0, 612, 792};
    page.images.push_back({.kind = t::FixtureImage::Kind::jpeg,
                           .width = 1700,
                           .height = 2200,
                           .jpeg = scanned_text_page(rng)});
    scan.pages.push_back(std::move(page));
  }
  t::write_file(dir / "scan.pdf", t::build_pdf(scan));
  std::vector<std::string> pages;
  for (int p = 0; p < 200; ++p)
    pages.push_back("Page " + std::to_string(p + 1) + "\nThe quarterly report of the market.");
  t::write_pdf(dir / "a.pdf", pages);
  t::write_pdf(dir / "b.pdf", pages);
  const vips::VImage photo = photo_picture();
  t::write_file(
      dir / "photo.jpg",
      t::jpeg_with_details(
          photo, {.orientation = 1, .gps = true, .camera = true, .xmp = true, .comment = true}));
  t::write_file(dir / "turned.jpg", t::jpeg_with_details(photo, {.orientation = 6, .gps = true}));
  std::string screen_text;
  for (int line = 0; line < 50; ++line) {
    screen_text += "Message from ann" + std::to_string(line) + "@example.com about order " +
                   std::to_string(100000 + line * 7919) + " call +1 415 555 " +
                   std::to_string(1000 + line) + "\n";
  }
  t::write_file(dir / "screen.png",
                t::encode(t::text_picture(screen_text, 1920, 1080, 14), ".png"));

  auto job = [](OrderedJson fields) { return OrderedJson{{"job", std::move(fields)}}; };

  {
    // One run: twenty pages of recognition are long enough to be their own median.
    bench.shell.events.clear();
    OrderedJson args = job({{"kind", "searchable"}, {"file", path("scan.pdf")}});
    args["jobId"] = "bench";
    const auto t0 = Clock::now();
    const double cpu0 = cpu_ms();
    bench.call("tool_run", args);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = (cpu_ms() - cpu0) / 1e3;
    double longest = 0;
    auto previous = t0;
    for (const auto& at : bench.shell.events) {
      longest = std::max(longest, std::chrono::duration<double>(at - previous).count());
      previous = at;
    }
    std::printf(
        "searchable, 20 scanned pages: %.2f s per page (cpu %.2f s per page), "
        "%zu progress events, longest gap %.2f s\n",
        wall / 20, cpu / 20, bench.shell.events.size(), longest);
    remove_results(dir.path(), "(searchable)");
  }

  const Figure merge = measure(
      runs,
      [&] {
        bench.call("tool_run",
                   job({{"kind", "merge_pdfs"}, {"files", {path("a.pdf"), path("b.pdf")}}}));
      },
      [&] { remove_results(dir.path(), "(joined)"); });
  std::printf("merge of two 200-page PDFs: %.1f ms (cpu %.1f ms; goal <= 500 ms)\n", merge.wall_ms,
              merge.cpu_ms);

  const Figure strip = measure(
      runs,
      [&] {
        bench.call("tool_run", job({{"kind", "strip_location"}, {"files", {path("photo.jpg")}}}));
      },
      [&] { remove_results(dir.path(), "(no location)"); });
  const Figure strip_turned = measure(
      runs,
      [&] {
        bench.call("tool_run", job({{"kind", "strip_location"}, {"files", {path("turned.jpg")}}}));
      },
      [&] { remove_results(dir.path(), "(no location)"); });
  std::printf(
      "strip_location of a 6000 x 4000 JPEG: %.1f ms (cpu %.1f ms; goal <= 150 ms); "
      "at orientation 6, re-encoded: %.1f ms (cpu %.1f ms)\n",
      strip.wall_ms, strip.cpu_ms, strip_turned.wall_ms, strip_turned.cpu_ms);

  const Figure shrink = measure(
      runs,
      [&] {
        bench.call("tool_run", job({{"kind", "shrink"},
                                    {"files", {path("photo.jpg")}},
                                    {"max_side", 1600},
                                    {"quality", 80}}));
      },
      [&] { remove_results(dir.path(), "(smaller)"); });
  std::printf("shrink of that JPEG to 1600 pixels: %.1f ms (cpu %.1f ms)\n", shrink.wall_ms,
              shrink.cpu_ms);

  // The recogniser reads its language data once, as the application does.
  bench.call("tool_blur_find", {{"path", path("screen.png")}});
  std::string reply;
  const Figure blur = measure(
      runs,
      [&] {
        reply = bench.call("tool_blur_find", {{"path", path("screen.png")}});
      },
      [] {});
  const auto parsed = parse_ordered_json(reply);
  std::printf(
      "tool_blur_find on a 1920 x 1080 screenshot: %.1f ms (cpu %.1f ms), %zu spots, "
      "reply %zu KiB\n",
      blur.wall_ms, blur.cpu_ms, parsed ? (*parsed)["spots"].size() : 0, reply.size() / 1024);
  return 0;
}
