#pragma once
// Text recognition with Tesseract 5 (LSTM), standing in for the platform recogniser.
//
// The picture is decoded by the tools' picture reader (upright by its EXIF orientation,
// within its memory limit), flattened onto white and read as grey. The page layout is found
// once; when it holds several lines, runs of lines are read on up to `threads` engines at
// once. Up to `threads` idle engines (about 18 MB each) are kept between calls, since starting
// one reads the language data; every call sees a freshly cleared engine.
//
// Thread-safe. Tesseract's own OpenMP parallelism is switched off on every thread that runs
// it: on a busy machine its spinning teams cost more than they gain.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

namespace vellumark::app {

class TesseractRecognizer final : public TextRecognizer {
 public:
  struct Options {
    std::string data_path;  // folder of the *.traineddata files; empty: the installed ones
    unsigned threads = 0;   // engines one call may use at once; 0: up to 4, by the machine
  };

  TesseractRecognizer();
  explicit TesseractRecognizer(Options options);
  ~TesseractRecognizer() override;

  std::expected<std::vector<TextObservation>, RecognitionFailure> recognize(
      const std::string& path, const TextRecognitionRequest& request) const override;

 private:
  struct Engine;
  struct EngineKey {
    std::string languages;  // Tesseract's form, e.g. "eng"
    bool dictionary = true;
    bool operator==(const EngineKey&) const = default;
  };

  // An idle engine for the key, or a new one; null when Tesseract cannot start.
  std::unique_ptr<Engine> take_engine(const EngineKey& key) const;
  void give_back(std::unique_ptr<Engine> engine) const;

  Options options_;
  unsigned threads_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Engine>> idle_;
};

}  // namespace vellumark::app
