#include "desktop/platform/linux/tesseract_recognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "core/tools/image_library.h"
#include "core/tools/picture.h"

namespace vellumark::app {

struct TesseractRecognizer::Engine {
  EngineKey key;
  tesseract::TessBaseAPI api;
};

namespace {

constexpr unsigned kMaxThreads = 4;
// Fewer lines than this are read on one engine: splitting costs more than it saves.
constexpr size_t kLinesPerExtraEngine = 6;
// Pixels added around a run of lines so that no letter touches the edge of the crop.
constexpr int kChunkMargin = 4;

// A picture as Tesseract reads it: 8-bit grey, one byte a pixel, rows back to back.
struct GreyPicture {
  std::string pixels;
  int width = 0;
  int height = 0;
};

struct LineBox {
  int block = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Tesseract's language names for BCP 47 tags; English when none is known.
std::string tesseract_languages(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& tag : tags) {
    std::string primary = tag.substr(0, tag.find_first_of("-_"));
    std::transform(primary.begin(), primary.end(), primary.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (primary != "en") continue;  // only English language data is installed
    if (out.find("eng") == std::string::npos) out += out.empty() ? "eng" : "+eng";
  }
  return out.empty() ? "eng" : out;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  // A pipe or device named like a picture would block the reader or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A compressed picture is far smaller than its pixels; a file beyond the decoded limit is
  // no picture that could be read.
  if (size < 0 || static_cast<std::uint64_t>(size) > kPictureMemoryLimit) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

std::optional<GreyPicture> load_grey(const std::string& path) {
  std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto picture = decode_picture(*bytes);
  if (!picture) return std::nullopt;
  try {
    vips::VImage image = picture->image();
    // Transparent areas read as paper, not as whatever colour lies under them.
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
      image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
      image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255}));
    image = image.colourspace(VIPS_INTERPRETATION_B_W);
    if (image.bands() > 1) image = image.extract_band(0);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* data = image.write_to_memory(&size);
    GreyPicture grey{std::string(static_cast<const char*>(data), size), image.width(),
                     image.height()};
    g_free(data);
    return grey;
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

void set_picture(tesseract::TessBaseAPI& api, const GreyPicture& picture) {
  api.SetImage(reinterpret_cast<const unsigned char*>(picture.pixels.data()), picture.width,
               picture.height, 1, picture.width);
}

// The lines of the page layout, in Tesseract's reading order, with the block each is in.
std::vector<LineBox> layout_lines(tesseract::TessBaseAPI& api) {
  std::vector<LineBox> lines;
  api.SetPageSegMode(tesseract::PSM_AUTO);
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  if (!it) return lines;
  int block = 0;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block;
    // Only text blocks: a picture block's one "line" covers the whole picture (a window's
    // screenshot is often taken for one), and reading it would give every line twice.
    if (!PTIsTextType(it->BlockType())) continue;
    LineBox line{block};
    if (it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom))
      lines.push_back(line);
  } while (it->Next(tesseract::RIL_TEXTLINE));
  return lines;
}

struct Chunk {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Runs of consecutive lines of one block, at most `per_chunk` lines each, as rectangles.
std::vector<Chunk> chunk_lines(const std::vector<LineBox>& lines, size_t per_chunk,
                               const GreyPicture& picture) {
  std::vector<Chunk> chunks;
  for (size_t i = 0; i < lines.size();) {
    Chunk chunk{lines[i].left, lines[i].top, lines[i].right, lines[i].bottom};
    size_t j = i + 1;
    while (j < lines.size() && j - i < per_chunk && lines[j].block == lines[i].block) {
      chunk.left = std::min(chunk.left, lines[j].left);
      chunk.top = std::min(chunk.top, lines[j].top);
      chunk.right = std::max(chunk.right, lines[j].right);
      chunk.bottom = std::max(chunk.bottom, lines[j].bottom);
      ++j;
    }
    chunk.left = std::max(0, chunk.left - kChunkMargin);
    chunk.top = std::max(0, chunk.top - kChunkMargin);
    chunk.right = std::min(picture.width, chunk.right + kChunkMargin);
    chunk.bottom = std::min(picture.height, chunk.bottom + kChunkMargin);
    chunks.push_back(chunk);
    i = j;
  }
  return chunks;
}

std::string trim_line(const char* text) {
  std::string line = text ? text : "";
  const size_t end = line.find_last_not_of(" \t\r\n");
  line.erase(end == std::string::npos ? 0 : end + 1);
  const size_t start = line.find_first_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : line.substr(start);
}

// Reads the text lines of the engine's current picture and rectangle.
std::vector<TextObservation> read_lines(tesseract::TessBaseAPI& api, const GreyPicture& picture) {
  std::vector<TextObservation> out;
  if (api.Recognize(nullptr) != 0) return out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  const double w = picture.width;
  const double h = picture.height;
  do {
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
    std::string line = trim_line(text.get());
    if (line.empty()) continue;  // a line of no words is no observation
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
    TextObservation observation;
    observation.top_candidate = TextCandidate{std::move(line)};
    observation.bounding_box = {left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
    out.push_back(std::move(observation));
  } while (it->Next(tesseract::RIL_TEXTLINE));
  return out;
}

unsigned default_threads() {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::min(kMaxThreads, hardware);
}

}  // namespace

TesseractRecognizer::TesseractRecognizer() : TesseractRecognizer(Options{}) {}

TesseractRecognizer::TesseractRecognizer(Options options)
    : options_(std::move(options)),
      threads_(options_.threads == 0 ? default_threads() : options_.threads) {}

TesseractRecognizer::~TesseractRecognizer() = default;

std::unique_ptr<TesseractRecognizer::Engine> TesseractRecognizer::take_engine(
    const EngineKey& key) const {
  {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if ((*it)->key == key) {
        std::unique_ptr<Engine> engine = std::move(*it);
        idle_.erase(it);
        return engine;
      }
    }
  }
  auto engine = std::make_unique<Engine>();
  engine->key = key;
  // Tesseract's diagnostics go to its debug file, which is no place of ours to fill.
  std::vector<std::string> names = {"debug_file"};
  std::vector<std::string> values = {"/dev/null"};
  if (!key.dictionary) {
    names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
    values.insert(values.end(), {"0", "0"});
  }
  const char* data_path = options_.data_path.empty() ? nullptr : options_.data_path.c_str();
  if (engine->api.Init(data_path, key.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                       &names, &values, false) != 0) {
    logger("vellumark_app::platform")
        ->warn("the text recogniser could not start (language data {})", key.languages);
    return nullptr;
  }
  return engine;
}

void TesseractRecognizer::give_back(std::unique_ptr<Engine> engine) const {
  engine->api.Clear();
  std::lock_guard lock(mutex_);
  // An engine holds about 18 MB; one call's worth is kept.
  if (idle_.size() < threads_) idle_.push_back(std::move(engine));
}

std::expected<std::vector<TextObservation>, RecognitionFailure> TesseractRecognizer::recognize(
    const std::string& path, const TextRecognitionRequest& request) const {
  omp_set_max_active_levels(0);
  const EngineKey key{tesseract_languages(request.languages), request.uses_language_correction};
  std::unique_ptr<Engine> first = take_engine(key);
  if (!first) return std::unexpected(RecognitionFailure::unavailable);

  std::optional<GreyPicture> picture = load_grey(path);
  if (!picture) {
    give_back(std::move(first));
    return std::unexpected(RecognitionFailure::unreadable);
  }

  set_picture(first->api, *picture);
  const std::vector<LineBox> lines = layout_lines(first->api);
  const size_t engines =
      std::max<size_t>(1, std::min<size_t>(threads_, lines.size() / kLinesPerExtraEngine));
  const std::vector<Chunk> chunks =
      chunk_lines(lines, (lines.size() + engines - 1) / engines, *picture);

  // Each chunk's lines land in its own slot, so the result keeps the layout's order
  // whichever engine read it.
  std::vector<std::vector<TextObservation>> found(chunks.size());
  std::atomic<size_t> next{0};
  auto work = [&](Engine& engine) {
    omp_set_max_active_levels(0);
    set_picture(engine.api, *picture);
    engine.api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    for (size_t i; (i = next.fetch_add(1)) < chunks.size();) {
      const Chunk& c = chunks[i];
      engine.api.SetRectangle(c.left, c.top, c.right - c.left, c.bottom - c.top);
      found[i] = read_lines(engine.api, *picture);
    }
  };

  std::vector<std::unique_ptr<Engine>> helpers;
  for (unsigned i = 1; i < std::min<size_t>(engines, chunks.size()); ++i) {
    std::unique_ptr<Engine> engine = take_engine(key);
    if (!engine) break;
    helpers.push_back(std::move(engine));
  }
  std::vector<std::jthread> workers;
  try {
    for (auto& helper : helpers) workers.emplace_back([&work, &helper] { work(*helper); });
  } catch (const std::system_error&) {
    // No thread to be had: the engines that run share out the remaining chunks.
  }
  work(*first);
  workers.clear();  // joins

  give_back(std::move(first));
  for (auto& helper : helpers) give_back(std::move(helper));

  std::vector<TextObservation> observations;
  for (auto& chunk : found)
    observations.insert(observations.end(), std::make_move_iterator(chunk.begin()),
                        std::make_move_iterator(chunk.end()));
  return observations;
}

}  // namespace vellumark::app
