/*
 * Gives each recognize call the same stored answer, be it observations or a failure, until
 * set_answer replaces it.
 */
#include "desktop/platform/fake/fake_text_recognizer.h"

namespace vellumark::app {

void FakeTextRecognizer::set_answer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<FakeTextRecognizer::Call> FakeTextRecognizer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

FakeTextRecognizer::Answer FakeTextRecognizer::recognize(
    const std::string& path, const TextRecognitionRequest& request) const {
  std::lock_guard lock(mutex_);
  // recognize is const, so the call list and the mutex are mutable.
  calls_.push_back({path, request});
  return answer_;
}

}  // namespace vellumark::app
