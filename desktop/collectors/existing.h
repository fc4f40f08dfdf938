#pragma once
// The first scan of existing files (vm-existing): a memory that starts empty is of little
// use on the first day. The scan walks the watched folders once, records the recent files
// found there as past items (screenshots, downloads and other files, timed by the file
// system), reads the words of the screenshots and the text of the documents among them,
// then records which files there the user opened within the retention period (the desktop's
// recently-used list), rebuilds the activity threads over the period and marks each folder
// as done ("indexed_folder:" and the folder).
//
// It waits while capture is off or paused, pauses after every file (longer on battery),
// and protects itself against a file whose contents crash the reader: the path is written
// to "indexing_reading" before each read, and a scan that finds it there next time never
// reads that file again ("indexing_skip").
//
// This header also holds what the browser-history import shares with the scan. Log target
// vellumark_app::collectors::existing.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/store/event.h"
#include "desktop/platform/file_marks.h"
#include "desktop/platform/file_status.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// The bit that marks a past item in `sensitivity_flags` (kept out of the activity threads).
inline constexpr std::uint32_t kPastItemFlag = kFlagNote;

// A file found by the walk. Its path is the file's own, byte for byte; the events and the
// scan's records hold its text (path_text), which gives the bytes back.
struct FoundFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  DateTime modified_at;
  DateTime created_at;

  bool operator==(const FoundFile&) const = default;
};

struct WalkLimits {
  std::size_t max_files = 200'000;  // listing stops once this many files were found
  int max_depth = 12;               // a folder this deep is read, its subfolders are not
};

// Folders the walk never enters: build, package and library folders.
bool is_skipped_folder(std::string_view name);

// Walks the folders (the last listed first, depth first), skipping hidden entries, skipped
// folders, what the privacy settings exclude, links and everything but regular files. A
// time the file system cannot give is the walk's time (modified) or the modified time
// (created). Stops early once `quitting` is set. The folders are texts of paths
// (path_from_text).
std::vector<FoundFile> walk_folders(const std::vector<std::string>& folders,
                                    const PrivacySettings& settings, FileStatusReader& status,
                                    const std::atomic<bool>& quitting, DateTime walk_time,
                                    const WalkLimits& limits = {});

// The 100,000 newest files by modification time (newest first, a stable order), of which
// those whose later time (modified or created) is at or after the cut-off.
std::vector<FoundFile> choose_candidates(std::vector<FoundFile> found, DateTime cutoff);

// The past-item event of a found file: a screenshot (captured, at its birth), a download
// (directly in the Downloads folder: downloaded, at its birth, with its source) or a file
// (modified, at its modification).
Event past_item_event(const FoundFile& file, const std::optional<std::filesystem::path>& downloads,
                      FileMarks& marks);

// The event of a file the recently-used list says was used at `used`.
Event opened_file_event(const std::string& path, DateTime used);

// Loops until the application quits (false) or capture runs and is not paused (true),
// looking again every 5 seconds.
bool wait_until_capturing(AppState& state, Clock& clock, Sleeper& sleeper);

// The retention period in days: 30, 90, 365, or 3,650 for keeping everything. The caller
// holds the engine's mutex.
std::int64_t retention_days(const Engine& engine);

// Rebuilds the activity threads from `start` to now in windows of 7 days, each under the
// engine's mutex with a 20 ms pause after it; errors are dropped.
void rebuild_threads_since(AppState& state, DateTime start, Clock& clock, Sleeper& sleeper);

// Ends the indexing status (not running, `count` added, no label), tells the pages of the
// new memory and threads, and logs "added {} past items".
void finish_indexing(const AppHandle& app, std::uint64_t count);

// Writes "indexing_skip" as a JSON array of the paths, in order.
Result<void> save_indexing_skip(Store& store, const std::vector<std::string>& skip);

// The words of a picture: its text and the "ocr_lines" JSON array.
struct RecognizedWords {
  std::string text;
  Json lines = Json::array();
};

// How the scan reads contents: the same tools the enrich worker uses. A missing tool reads
// nothing.
struct ContentReaders {
  std::function<Result<RecognizedWords>(const std::filesystem::path& picture)> read_words;
  std::function<Result<void>(const std::filesystem::path& picture,
                             const std::filesystem::path& thumbnail)>
      make_thumbnail;
  std::function<std::optional<std::string>(const std::filesystem::path& document)> extract_text;
};

// The pauses after each file; the tests and benchmarks may shorten them.
struct ScanPauses {
  std::chrono::milliseconds after_read{120};
  std::chrono::milliseconds after_file{2};
  std::chrono::milliseconds after_read_on_battery{1000};
  std::chrono::milliseconds after_file_on_battery{15};
};

// The body of vm-existing. Holds the indexing run lock for its whole run.
void scan_existing_files(const AppHandle& app, std::vector<std::string> folders,
                         const ContentReaders& readers, const ScanPauses& pauses = {});

}  // namespace vellumark::app
