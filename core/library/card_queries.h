#pragma once
// The library's cards and their items as the store answers them: the files of a category,
// the sources files came from, the latest threads with their counts by kind of event, and the
// rows a card's list is made from.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. A failure, or a column of the wrong kind, fails the call with no
// partial list.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// The number of files of `category` whose size is known (not a placeholder).
Result<std::int64_t> category_file_count(Store& store, std::string_view category);

struct CategoryFile {
  std::int64_t event_id = 0;
  std::string path;
};
// The `limit` files of `category` changed last, latest first.
Result<std::vector<CategoryFile>> latest_category_files(Store& store, std::string_view category,
                                                        int limit);

struct HostFiles {
  std::string host;
  std::int64_t files = 0;
};
// The number of files that came from each host (files without one are left out), by host.
Result<std::vector<HostFiles>> files_by_host(Store& store);

struct ProjectCounts {
  std::int64_t thread_id = 0;
  std::string title;
  std::int64_t last_ms = 0;
  std::int64_t items = 0;
  std::int64_t pages = 0;
  std::int64_t files = 0;  // files, downloads and documents
  std::int64_t screenshots = 0;
  std::int64_t notes = 0;  // notes and copied texts
};
// The `limit` threads that ended last and still have an event, latest first (equal ends by
// descending id), with their events counted by kind.
Result<std::vector<ProjectCounts>> latest_projects(Store& store, std::int64_t limit);

// One event a project (a thread) lists.
struct ProjectItem {
  std::int64_t event_id = 0;
  std::optional<std::string> path, url, title, file_name, ext, text;
  std::int64_t ts_ms = 0;
  std::string source;
};
// The events of the thread `thread_id` that a project lists (pages, files, downloads,
// documents, screenshots and notes), newest first, at most `limit`.
Result<std::vector<ProjectItem>> project_items(Store& store, std::int64_t thread_id,
                                               std::int64_t limit);

// Which file information rows a card lists, in which order.
struct LibraryFileQuery {
  std::optional<std::string> category;  // only this category
  bool with_host = false;               // only files that came from a host
  std::optional<std::int64_t> changed_since;  // only files changed since, in seconds
  bool biggest_first = false;                 // else changed last first
  std::int64_t limit = 0;
};
struct LibraryFile {
  std::int64_t event_id = 0;
  std::string path, name, ext;
  std::optional<std::string> category, host;
  std::int64_t mtime = 0;  // seconds
  std::int64_t size = 0;
};
// Calls `each` with the rows in order, on the caller's thread, while it answers true (it may
// read the store meanwhile); its failure ends the call with that failure.
Result<void> each_library_file(Store& store, const LibraryFileQuery& query,
                               const std::function<Result<bool>(LibraryFile&)>& each);

// latest_projects' statement: ?1 is the number of threads (for the test that compares it with
// the plain aggregation of every thread).
extern const char* const kLatestProjectsStatement;

}  // namespace vellumark
