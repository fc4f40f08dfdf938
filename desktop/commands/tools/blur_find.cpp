/*
 * Turns the words read from a picture into areas to hide, and packs them with a preview for the
 * page. Blur_find reads the picture's bytes once and uses them twice, for the text recogniser and
 * for the decoder. The lines then go through find_blur_spots, which matches each line against the
 * shared patterns, drops matches that fail their checks and scales the rest to the line's box. An
 * unreadable picture or a failed preview ends in an error, while a picture without words still
 * succeeds.
 */
#include "desktop/commands/tools/blur_find.h"

#include <algorithm>
#include <cmath>

#include "core/base/base64.h"
#include "core/base/unicode.h"
#include "core/tools/blur_patterns.h"
#include "core/tools/image_library.h"
#include "desktop/commands/tools/picture_jobs.h"

namespace vellumark::app {
namespace {

// A match accepted in one line, as a half-open range. The kind is a view, copied into a string
// when the spot is made.
struct Candidate {
  std::string_view kind;
  std::size_t start = 0;  // in characters
  std::size_t end = 0;
};

std::size_t ascii_digits(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Ranges that only touch do not overlap: 0 to 4 and 4 to 8 share no character.
bool overlaps_any(const std::vector<Candidate>& found, std::size_t start, std::size_t end) {
  return std::any_of(found.begin(), found.end(),
                     [&](const Candidate& c) { return start < c.end && c.start < end; });
}

OrderedJson float_or_null(float value) {
  return std::isfinite(value) ? OrderedJson(shortest_double(value)) : OrderedJson(nullptr);
}

// The library keeps its messages in one buffer that grows until cleared, so the text is copied
// first and then cleared, or it would show up again in a later failure.
std::string vips_message() {
  std::string message = vips_error_buffer();
  vips_error_clear();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "the picture library failed" : message;
}

}  // namespace

OrderedJson to_json(const BlurSpot& spot) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = spot.kind;
  out["x"] = float_or_null(spot.x);
  out["y"] = float_or_null(spot.y);
  out["w"] = float_or_null(spot.w);
  out["h"] = float_or_null(spot.h);
  return out;
}

OrderedJson to_json(const SpotsResult& result) {
  OrderedJson spots = OrderedJson::array();
  for (const BlurSpot& spot : result.spots) spots.push_back(to_json(spot));
  OrderedJson out = OrderedJson::object();
  out["preview"] = result.preview;
  out["spots"] = std::move(spots);
  out["read_ok"] = result.read_ok;
  return out;
}

// Works from the last digit, doubling every second one and skipping separators. 4111 1111 1111
// 1111 gives 8 + 7 × 2 + 8 × 1 = 30, which passes; ending in 2 it gives 31. Text without digits
// sums to 0 and passes, so the digit count has to be checked separately.
bool passes_luhn(std::string_view text) {
  int sum = 0;
  bool second = false;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it < '0' || *it > '9') continue;
    int digit = *it - '0';
    if (second) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
    second = !second;
  }
  return sum % 10 == 0;
}

std::vector<BlurSpot> find_blur_spots(const std::vector<OcrLine>& lines) {
  const std::vector<BlurSpotPattern>& patterns = blur_spot_patterns();
  std::vector<BlurSpot> spots;
  for (const OcrLine& line : lines) {
    const std::string_view text = line.text;
    // At least 1, so the divisions below hold for an empty line.
    const std::size_t n = std::max<std::size_t>(char_count(text), 1);
    std::vector<Candidate> found;
    for (const BlurSpotPattern& pattern : patterns) {
      for (const RegexMatch& match : pattern.regex.find_all(text)) {
        const std::string_view matched = match.group();
        // A rejected card is not recorded in found, so its digits stay open to the id and phone
        // patterns.
        if (pattern.kind == "card" &&
            (ascii_digits(matched) < 13 || ascii_digits(matched) > 19 || !passes_luhn(matched)))
          continue;
        if (pattern.kind == "phone" && (ascii_digits(matched) < 9 || ascii_digits(matched) > 13))
          continue;
        // The match's offset is in bytes; counting the characters before it keeps accented text
        // aligned. After "éé " the offset is 5 bytes but 3 characters.
        const std::size_t start = char_count(text.substr(0, match.start()));
        const std::size_t end = start + char_count(matched);
        if ((pattern.kind == "id" || pattern.kind == "phone") && overlaps_any(found, start, end))
          continue;
        found.push_back({pattern.kind, start, end});
      }
    }
    for (const Candidate& c : found) {
      // Shares of the line's width, from 0 to 1. For characters 3 to 14 of a 14-character line, a
      // is 2.5 / 14 and b is 14.5 cut to 14, so 1.
      const float a = std::max(static_cast<float>(c.start) - 0.5f, 0.0f) / static_cast<float>(n);
      const float b =
          std::min(static_cast<float>(c.end) + 0.5f, static_cast<float>(n)) / static_cast<float>(n);
      spots.push_back({std::string(c.kind), line.x + line.w * a, line.y, line.w * (b - a), line.h});
    }
  }
  return spots;
}

Result<SpotsResult> blur_find(const std::filesystem::path& path, const TextRecognizer* recognizer,
                              const OcrScratch& scratch) {
  auto input = read_picture(path);
  if (!input) return fail(input.error());
  const std::vector<OcrLine> lines = ocr_picture(recognizer, input->bytes, scratch);
  auto picture = decode_picture(input->bytes);
  if (!picture) return fail(picture.error().into_message());
  SpotsResult result;
  try {
    const vips::VImage preview = to_rgb8(fit_within(picture->image(), 900, VIPS_KERNEL_LINEAR));
    void* data = nullptr;
    size_t size = 0;
    preview.write_to_buffer(
        ".jpg", &data, &size,
        vips::VImage::option()->set("Q", 75)->set("strip", true)->set("interlace", false));
    // The encoder allocated this buffer and the caller owns it: copy first, then release it with
    // GLib's own free.
    const std::string jpeg(static_cast<const char*>(data), size);
    g_free(data);
    result.preview = "data:image/jpeg;base64," + base64_encode(jpeg);
  } catch (const vips::VError&) {
    return fail(vips_message());
  }
  result.spots = find_blur_spots(lines);
  result.read_ok = !lines.empty();
  return result;
}

}  // namespace vellumark::app
