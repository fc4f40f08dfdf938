#pragma once
// The platform's on-device text recognition: reads the lines of text in a picture file.
//
// Shaped after what the recognisers of the platforms give: one observation per line, with
// its best reading and its box as fractions of the picture with the origin at the bottom
// left. Turning that into the application's lines is the caller's work (desktop/ocr).

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vellumark::app {

// A rectangle in fractions of the picture's width and height, origin at the bottom left.
struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The best reading of one observation; `string` is absent when the recogniser gave a
// candidate without text.
struct TextCandidate {
  std::optional<std::string> string;
};

struct TextObservation {
  std::optional<TextCandidate> top_candidate;  // absent: the observation gives no line
  NormalizedRect bounding_box;
};

enum class RecognitionLevel { accurate, fast };

struct TextRecognitionRequest {
  std::vector<std::string> languages;  // BCP 47 tags, e.g. "en-US"
  RecognitionLevel level = RecognitionLevel::accurate;
  bool uses_language_correction = true;
};

enum class RecognitionFailure {
  unavailable,  // the recogniser could not be started
  unreadable,   // the file is not a picture the recogniser can read
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;

  // Recognises the text in the picture file at `path` (UTF-8) synchronously on the calling
  // thread. Observations come in the recogniser's reading order; a picture without text
  // gives none. Safe to call from several threads at once.
  virtual std::expected<std::vector<TextObservation>, RecognitionFailure> recognize(
      const std::string& path, const TextRecognitionRequest& request) const = 0;
};

}  // namespace vellumark::app
