/*
 * Tracks running jobs by id, each sharing its stop flag with the Entry its starter holds; that
 * Entry must not outlive the RunningJobs it refers to.
 */
#include "desktop/state/running_jobs.h"

namespace vellumark::app {

RunningJobs::Entry::~Entry() {
  std::lock_guard lock(jobs_.mutex_);
  // Erasing by iterator removes this job alone, even when others share its id.
  jobs_.running_.erase(at_);
}

std::unique_ptr<RunningJobs::Entry> RunningJobs::start(std::string id) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  auto at = running_.emplace(std::move(id), stop);
  return std::unique_ptr<Entry>(new Entry(*this, at, std::move(stop)));
}

bool RunningJobs::stop(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = running_.equal_range(id);
  if (first == last) return false;
  for (auto it = first; it != last; ++it) it->second->store(true);
  return true;
}

}  // namespace vellumark::app
