#pragma once
// What a running tool job reports and obeys: after each unit of its work (a page, an input)
// it tells how far it got, and before each next unit, and before it saves, it looks whether
// it was asked to stop.
//
// A control is handed to one job; its stop flag may be set from any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "core/base/error.h"

namespace vellumark::app {

inline constexpr std::string_view kStoppedText = "Stopped before the end. Nothing more was saved.";

class JobControl {
 public:
  using Progress = std::function<void(std::size_t done, std::size_t total)>;

  // A control that is never stopped and reports nowhere.
  JobControl() = default;
  JobControl(std::shared_ptr<std::atomic<bool>> stop, Progress progress)
      : stop_(std::move(stop)), progress_(std::move(progress)) {}

  bool stop_asked() const { return stop_ && stop_->load(); }
  // The flag itself, for work that watches it while it runs (the PDF reader); null for none.
  const std::atomic<bool>* stop_flag() const { return stop_.get(); }
  // kStoppedText once a stop was asked for.
  Result<void> check() const;
  // Tells that `done` of `total` units are finished.
  void unit_done(std::size_t done, std::size_t total) const {
    if (progress_) progress_(done, total);
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  Progress progress_;
};

}  // namespace vellumark::app
