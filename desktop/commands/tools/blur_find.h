#pragma once
// The blur finder: the private details (e-mail addresses, card numbers, identity numbers,
// phone numbers) among the words read from a picture, as areas to hide, with a small
// preview of the picture for the page to draw them on.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "desktop/commands/tools/picture_input.h"
#include "desktop/ocr/ocr_line.h"
#include "desktop/platform/text_recognizer.h"

namespace vellumark::app {

struct BlurSpot {
  std::string kind;  // "email", "card", "id" or "phone"
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  bool operator==(const BlurSpot&) const = default;
};

struct SpotsResult {
  std::string preview;  // "data:image/jpeg;base64,…"
  std::vector<BlurSpot> spots;
  bool read_ok = false;  // the recogniser read at least one line
};

// {"kind", "x", "y", "w", "h"}: the numbers in their shortest form, null when not finite.
OrderedJson to_json(const BlurSpot& spot);
// {"preview", "spots", "read_ok"}.
OrderedJson to_json(const SpotsResult& result);

// Whether the ASCII digits of `text` pass the Luhn check.
bool passes_luhn(std::string_view text);

// The areas to hide in the lines, in the order found: per line, e-mail addresses, then card
// numbers (13 to 19 digits passing the Luhn check), then identity numbers, then phone
// numbers (9 to 13 digits); an identity or phone number that overlaps one found before in
// the line is passed over. Each area is the part of the line's box over its characters,
// widened by half a character on each side within the line.
std::vector<BlurSpot> find_blur_spots(const std::vector<OcrLine>& lines);

// Reads the picture, its words and its preview (fitted within 900 × 900 pixels, JPEG of
// quality 75). Rejections: the texts of read_picture, "That picture couldn't be read.", and
// the picture library's text when the preview cannot be encoded.
Result<SpotsResult> blur_find(const std::filesystem::path& path, const TextRecognizer* recognizer,
                              const OcrScratch& scratch);

}  // namespace vellumark::app
