/*
 * Keeps the same paths twice under one mutex: a queue for age and a set for look-up, which must
 * change together.
 */
#include "desktop/state/handed_files.h"

#include <algorithm>

namespace vellumark::app {

void HandedFiles::add(std::span<const std::string> paths) {
  std::lock_guard lock(mutex_);
  for (const std::string& p : paths) {
    if (p.empty()) continue;
    if (paths_.contains(p)) std::erase(order_, p);
    else paths_.insert(p);
    order_.push_back(p);
    while (order_.size() > kLimit) {
      // The set goes first, because pop_front destroys the string that front() refers to.
      paths_.erase(order_.front());
      order_.pop_front();
    }
  }
}

bool HandedFiles::contains(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(path);
}

}  // namespace vellumark::app
