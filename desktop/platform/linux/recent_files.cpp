/*
 * Reads the desktop's shared list of recently used files, an XBEL document, on a detached thread,
 * so that a slow disk cannot hold the caller past its timeout. XbelRecentFiles::read hands the
 * thread a Shared block, waits on it and takes the parsed list out of it. An empty optional means
 * no answer (late, unreadable or malformed); an empty list means the file does not exist or names
 * no dated local file. While one worker is unfinished, a further read on the same object is
 * refused rather than given a second thread.
 */
#include "desktop/platform/linux/recent_files.h"

#include <glib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

// A GDateTime as an instant; none for a missing date.
std::optional<DateTime> to_datetime(GDateTime* date) {
  if (date == nullptr) return std::nullopt;
  // Whole milliseconds, the rest cut off: 5 s and 250,999 µs give 5000 + 250 = 5250 ms.
  return DateTime(std::chrono::milliseconds(g_date_time_to_unix(date) * 1000 +
                                            g_date_time_get_microsecond(date) / 1000));
}

// An absent candidate changes nothing, so a date the bookmark lacks needs no special case in the
// caller.
void keep_latest(std::optional<DateTime>& latest, std::optional<DateTime> candidate) {
  if (candidate && (!latest || *candidate > *latest)) latest = candidate;
}

}  // namespace

fs::path default_recently_used_path() {
  return fs::path(g_get_user_data_dir()) / "recently-used.xbel";
}

std::optional<std::vector<RecentUse>> parse_recently_used(const std::string& xbel) {
  GBookmarkFile* bookmarks = g_bookmark_file_new();
  GError* error = nullptr;
  if (!g_bookmark_file_load_from_data(bookmarks, xbel.data(), xbel.size(), &error)) {
    g_clear_error(&error);
    g_bookmark_file_free(bookmarks);
    return std::nullopt;
  }
  std::vector<RecentUse> uses;
  gsize count = 0;
  gchar** uris = g_bookmark_file_get_uris(bookmarks, &count);
  for (gsize i = 0; i < count; ++i) {
    const gchar* uri = uris[i];
    gchar* filename = g_filename_from_uri(uri, nullptr, nullptr);
    if (filename == nullptr) continue;  // not a local file
    std::optional<DateTime> latest;
    keep_latest(latest,
                to_datetime(g_bookmark_file_get_modified_date_time(bookmarks, uri, nullptr)));
    keep_latest(latest,
                to_datetime(g_bookmark_file_get_visited_date_time(bookmarks, uri, nullptr)));
    gsize app_count = 0;
    gchar** apps = g_bookmark_file_get_applications(bookmarks, uri, &app_count, nullptr);
    for (gsize a = 0; apps != nullptr && a < app_count; ++a) {
      GDateTime* stamp = nullptr;
      if (g_bookmark_file_get_application_info(bookmarks, uri, apps[a], nullptr, nullptr, &stamp,
                                               nullptr))
        keep_latest(latest, to_datetime(stamp));
    }
    g_strfreev(apps);
    // An entry without a single date is left out, as a RecentUse needs an instant.
    if (latest) uses.push_back(RecentUse{filename, *latest});
    g_free(filename);
  }
  g_strfreev(uris);
  g_bookmark_file_free(bookmarks);
  return uses;
}

// Both sides hold it by shared_ptr: a worker that outlives a timed-out read, or the
// XbelRecentFiles itself, still has a place to write its result.
struct XbelRecentFiles::Shared {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::vector<RecentUse>> result;
};

XbelRecentFiles::XbelRecentFiles(fs::path file) : file_(std::move(file)) {}

XbelRecentFiles::~XbelRecentFiles() = default;

std::optional<std::vector<RecentUse>> XbelRecentFiles::read(std::chrono::milliseconds timeout) {
  auto shared = std::make_shared<Shared>();
  {
    std::lock_guard guard(mutex_);
    if (in_flight_) {
      std::lock_guard lock(in_flight_->mutex);
      if (!in_flight_->done) return std::nullopt;
    }
    in_flight_ = shared;
  }
  try {
    // The worker gets copies of the path and the pointer and does not touch this, which may be
    // gone before it ends.
    std::thread([shared, file = file_] {
      std::optional<std::vector<RecentUse>> result;
      std::error_code ec;
      if (!fs::exists(file, ec) && !ec) {
        result.emplace();
      } else {
        std::ifstream in(file, std::ios::binary);
        if (in) {
          std::ostringstream text;
          text << in.rdbuf();
          if (in.good() || in.eof()) result = parse_recently_used(text.str());
        }
      }
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
      shared->done = true;
      shared->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No worker started, so nobody would set done: left in place, this block would make every
    // later read return empty.
    std::lock_guard guard(mutex_);
    in_flight_.reset();
    return std::nullopt;
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done_cv.wait_for(lock, timeout, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->result);
}

}  // namespace vellumark::app
