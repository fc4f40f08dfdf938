#pragma once
// The files the native side handed to the pages this run at the user's own choice: the
// paths a file dialog returned, the files dropped on the main window and the files a tool
// wrote. Besides the files the memory lists, these are the only ones the page server makes
// pictures of (desktop/commands/pictures): a page cannot name any other file to it.
//
// Keeps the most recent kLimit paths, each text exactly as it was handed over. Thread-safe:
// every operation holds the object's own mutex for a short copy or look-up.

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace vellumark::app {

class HandedFiles {
 public:
  static constexpr std::size_t kLimit = 1000;

  // Adds each path (an empty one is left out); the oldest go beyond kLimit. A path handed
  // again counts as the newest.
  void add(std::span<const std::string> paths);
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> order_;  // oldest first
  std::set<std::string, std::less<>> paths_;
};

}  // namespace vellumark::app
