#pragma once
// A text recogniser for tests: answers what the test set and records what it was asked.

#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/text_recognizer.h"

namespace vellumark::app {

class FakeTextRecognizer final : public TextRecognizer {
 public:
  using Answer = std::expected<std::vector<TextObservation>, RecognitionFailure>;

  struct Call {
    std::string path;
    TextRecognitionRequest request;
  };

  // What every later call answers (by default: no observations).
  void set_answer(Answer answer);
  // The calls made so far, in order.
  std::vector<Call> calls() const;

  Answer recognize(const std::string& path, const TextRecognitionRequest& request) const override;

 private:
  mutable std::mutex mutex_;
  Answer answer_ = std::vector<TextObservation>{};
  mutable std::vector<Call> calls_;
};

}  // namespace vellumark::app
