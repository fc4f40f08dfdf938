#include "desktop/collectors/existing.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "core/base/path_text.h"
#include "core/base/private_files.h"
#include "core/base/unicode.h"
#include "core/record/deletion.h"
#include "core/record/redact.h"
#include "core/store/event_reads.h"
#include "core/store/store.h"
#include "core/threads/thread_store.h"
#include "desktop/collectors/files.h"
#include "desktop/collectors/opened.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/platform/recent_files.h"
#include "desktop/platform/shell.h"
#include "desktop/state/event_platform.h"
#include "desktop/state/events.h"

namespace vellumark::app {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

auto existing_log() {
  return logger("vellumark_app::collectors::existing");
}

constexpr std::size_t kMaxCandidates = 100'000;
constexpr std::size_t kMaxOpened = 20'000;
constexpr std::size_t kAnnounceEvery = 500;

constexpr std::array<std::string_view, 9> kSkippedNames = {
    "dist",        "pods",        "build",        "target",      "vendor",
    "__pycache__", "deriveddata", "node_modules", "$recycle.bin"};
constexpr std::array<std::string_view, 10> kSkippedSuffixes = {
    ".app",    ".photoslibrary", ".musiclibrary", ".tvlibrary", ".fcpbundle",
    ".lrdata", ".xcodeproj",     ".xcworkspace",  ".bundle",    ".framework"};
constexpr std::array<std::string_view, 9> kOfficeExtensions = {
    "doc", "xls", "ppt", "key", "xlsx", "pptx", "epub", "pages", "numbers"};

void set_status(AppState& state, const std::function<void(IndexingStatus&)>& change) {
  auto status = state.indexing->status.lock();
  change(*status);
}

void pause(Sleeper& sleeper, milliseconds d) {
  if (d.count() > 0) sleeper.sleep_for(d);
}

std::vector<std::string> read_skip_list(Store& store) {
  std::vector<std::string> skip;
  auto text = store.kv_get("indexing_skip");
  if (!text || !*text) return skip;
  auto json = parse_json(**text);
  if (!json || !json->is_array()) return skip;
  for (const Json& item : *json)
    if (item.is_string()) skip.push_back(item.get<std::string>());
  return skip;
}

std::set<std::string> paths_in_memory(Store& store) {
  return recorded_file_paths(store).value_or(std::set<std::string>{});
}

// A system that keeps no marks on files.
class NoFileMarks final : public FileMarks {
 public:
  std::optional<DownloadSource> download_source(const fs::path&) override { return std::nullopt; }
  bool has_screen_capture_mark(const fs::path&) override { return false; }
};

bool on_battery(const AppHandle& app) {
  return app.platform->power != nullptr && app.platform->power->on_battery();
}

// Reads the contents of one recorded file for its follow-up job. True when contents were
// read (the longer pause follows).
bool read_contents(const AppHandle& app, const EnrichJob& job, const fs::path& path,
                   const ContentReaders& readers, std::vector<std::string>& skip) {
  AppState& state = *app.state;
  const std::string stored_path = path_text(path);
  {
    auto e = state.engine->lock();
    (void)e->store().kv_set("indexing_reading", stored_path);
  }
  bool read = false;
  try {
    if (job.kind == EnrichKind::DocumentText) {
      const bool cloud_only = app.platform->folders && app.platform->folders->is_cloud_only(path);
      if (!cloud_only && readers.extract_text) {
        read = true;
        if (auto text = readers.extract_text(path)) {
          auto e = state.engine->lock();
          (void)set_event_text(e->store(), job.event_id, *text);
        }
      }
    } else if (job.kind == EnrichKind::PictureText) {
      read = true;
      fs::path data_dir;
      {
        auto e = state.engine->lock();
        data_dir = e->store().data_dir();
      }
      const fs::path thumbnail = thumb_path(data_dir, job.event_id);
      // The thumbnail's folder only below a data folder that is still there (the reader
      // makes none): a data folder an uninstall removed stays removed.
      if (readers.make_thumbnail && create_private_dirs_below(data_dir, thumbnail.parent_path()))
        (void)readers.make_thumbnail(path, thumbnail);
      if (readers.read_words) {
        if (auto words = readers.read_words(path)) {
          auto e = state.engine->lock();
          (void)set_event_text(e->store(), job.event_id, words->text);
          (void)merge_event_metadata(e->store(), job.event_id, Json{{"ocr_lines", words->lines}});
        }
      }
    }
  } catch (...) {
    existing_log()->warn("reading one file failed; skipping its text");
    skip.push_back(stored_path);
    auto e = state.engine->lock();
    (void)save_indexing_skip(e->store(), skip);
  }
  {
    auto e = state.engine->lock();
    (void)e->store().kv_set("indexing_reading", "");
  }
  return read;
}

}  // namespace

bool is_skipped_folder(std::string_view name) {
  const std::string lower = to_lower(name);
  for (std::string_view n : kSkippedNames)
    if (lower == n) return true;
  for (std::string_view s : kSkippedSuffixes)
    if (std::string_view(lower).ends_with(s)) return true;
  return false;
}

std::vector<FoundFile> walk_folders(const std::vector<std::string>& folders,
                                    const PrivacySettings& settings, FileStatusReader& status,
                                    const std::atomic<bool>& quitting, DateTime walk_time,
                                    const WalkLimits& limits) {
  std::vector<FoundFile> found;
  std::vector<std::pair<fs::path, int>> stack;
  for (const std::string& f : folders) stack.emplace_back(path_from_text(f), 0);
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    if (found.size() >= limits.max_files || quitting.load()) continue;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
      fs::path path = folder / entry->d_name;
      EntryType type = EntryType::other;
      std::optional<FileStatus> st;
      switch (entry->d_type) {
        case DT_DIR:
          type = EntryType::directory;
          break;
        case DT_REG:
          type = EntryType::regular;
          break;
        case DT_UNKNOWN:
          st = status.status(path);
          if (!st) continue;
          type = st->type;
          break;
        default:
          continue;  // links, devices, pipes, sockets
      }
      if (type == EntryType::directory) {
        if (depth < limits.max_depth && !is_skipped_folder(to_valid_utf8(name)) &&
            !settings.excludes_path(path_text(path)))
          stack.emplace_back(std::move(path), depth + 1);
      } else if (type == EntryType::regular) {
        if (settings.excludes_path(path_text(path))) continue;
        if (!st) st = status.status(path);
        if (!st || st->type != EntryType::regular) continue;
        const DateTime modified = st->modified.value_or(walk_time);
        found.push_back(
            FoundFile{std::move(path), st->size, modified, st->born.value_or(modified)});
      }
    }
    ::closedir(dir);
  }
  return found;
}

std::vector<FoundFile> choose_candidates(std::vector<FoundFile> found, DateTime cutoff) {
  std::stable_sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    return a.modified_at > b.modified_at;
  });
  if (found.size() > kMaxCandidates) found.resize(kMaxCandidates);
  std::erase_if(found,
                [&](const FoundFile& f) { return std::max(f.modified_at, f.created_at) < cutoff; });
  return found;
}

Event past_item_event(const FoundFile& file, const std::optional<fs::path>& downloads,
                      FileMarks& marks) {
  Event e;
  e.platform = event_platform();
  e.file_path = path_text(file.path);
  e.sensitivity_flags = kPastItemFlag;
  Json metadata{{"size", file.size}, {"on_disk", true}};
  const fs::path& path = file.path;
  if (is_screenshot(path, marks)) {
    e.source_type = SourceType::screenshot;
    e.event_type = EventType::captured;
    e.timestamp_start = file.created_at;
    e.screenshot_reference = e.file_path;
  } else if (downloads &&
             path.parent_path().lexically_normal() == fs::path(*downloads).lexically_normal()) {
    e.source_type = SourceType::download;
    e.event_type = EventType::downloaded;
    e.timestamp_start = file.created_at;
    if (auto source = marks.download_source(path)) {
      metadata["source_url"] = source->address;
      if (source->referrer) metadata["referrer"] = *source->referrer;
      e.url = source->referrer ? *source->referrer : source->address;
    }
  } else {
    e.source_type = SourceType::file;
    e.event_type = EventType::modified;
    e.timestamp_start = file.modified_at;
  }
  e.metadata = std::move(metadata);
  return e;
}

Event opened_file_event(const std::string& path, DateTime used) {
  Event e;
  e.platform = event_platform();
  e.event_type = EventType::opened;
  e.timestamp_start = used;
  e.file_path = path;
  e.metadata = Json{{"from_history", true}};
  const std::string ext = e.file_ext().value_or("");
  const bool document =
      can_extract_text(ext) ||
      std::find(kOfficeExtensions.begin(), kOfficeExtensions.end(), ext) != kOfficeExtensions.end();
  e.source_type = document ? SourceType::document : SourceType::file;
  return e;
}

bool wait_until_capturing(AppState& state, Clock& clock, Sleeper& sleeper) {
  while (true) {
    if (state.quitting->load()) return false;
    if (state.capturing->load()) {
      auto e = state.engine->lock();
      const PrivacySettings& s = e->settings();
      const bool paused = !s.memory_on || (s.paused_until && *s.paused_until > clock.now_utc());
      if (!paused) return true;
    }
    sleeper.sleep_for(seconds(5));
  }
}

std::int64_t retention_days(const Engine& engine) {
  switch (engine.settings().retention) {
    case Retention::days30:
      return 30;
    case Retention::days90:
      return 90;
    case Retention::year1:
      return 365;
    case Retention::forever:
      return 3650;
  }
  return 365;
}

void rebuild_threads_since(AppState& state, DateTime start, Clock& clock, Sleeper& sleeper) {
  const DateTime now = clock.now_utc();
  while (start < now) {
    const DateTime end = std::min<DateTime>(start + seconds(604'800), now + seconds(60));
    {
      auto e = state.engine->lock();
      (void)rebuild_threads(e->store(), TimeWindow{start, end}, now);
    }
    sleeper.sleep_for(milliseconds(20));
    start = end;
  }
}

void finish_indexing(const AppHandle& app, std::uint64_t count) {
  set_status(*app.state, [&](IndexingStatus& s) {
    s.running = false;
    s.added = count;
    s.label.clear();
  });
  if (app.shell != nullptr) {
    (void)emit_memory_updated(app, 0);
    (void)emit_threads_updated(app);
  }
  existing_log()->info("added {} past items", count);
}

Result<void> save_indexing_skip(Store& store, const std::vector<std::string>& skip) {
  return store.kv_set("indexing_skip", dump_compact(Json(skip)));
}

void scan_existing_files(const AppHandle& app, std::vector<std::string> folders,
                         const ContentReaders& readers, const ScanPauses& pauses) {
  AppState& state = *app.state;
  Clock& clock = *app.platform->clock;
  Sleeper& sleeper = *app.platform->sleeper;
  std::unique_lock run(state.indexing->run_lock);
  set_status(state, [](IndexingStatus& s) {
    s = IndexingStatus{};
    s.running = true;
    s.label = "Reading your files\u2026";
  });
  if (!wait_until_capturing(state, clock, sleeper)) return;

  std::int64_t days = 0;
  PrivacySettings settings;
  {
    auto e = state.engine->lock();
    days = retention_days(*e);
    settings = e->settings();
  }
  const DateTime cutoff = clock.now_utc() - seconds(days * 86'400);
  std::optional<fs::path> downloads;
  if (app.platform->folders) downloads = app.platform->folders->default_folders().downloads;

  std::vector<FoundFile> candidates;
  if (app.platform->file_status != nullptr) {
    candidates = choose_candidates(walk_folders(folders, settings, *app.platform->file_status,
                                                *state.quitting, clock.now_utc()),
                                   cutoff);
  }
  set_status(state, [&](IndexingStatus& s) { s.total = candidates.size(); });
  existing_log()->info("making {} existing files searchable", candidates.size());

  std::vector<std::string> skip;
  std::set<std::string> known;
  {
    auto e = state.engine->lock();
    Store& store = e->store();
    auto removed = delete_where(store, EventCriteria{.repeated_past_items = true});
    if (removed && *removed > 0) existing_log()->info("removed {} repeated past items", *removed);
    skip = read_skip_list(store);
    if (auto reading = store.kv_get("indexing_reading"); reading && *reading) {
      const std::string& path = **reading;
      if (!path.empty() && std::find(skip.begin(), skip.end(), path) == skip.end()) {
        existing_log()->warn(
            "a file stopped Vellumark last time; it stays searchable by name only");
        skip.push_back(path);
        (void)save_indexing_skip(store, skip);
      }
      (void)store.kv_set("indexing_reading", "");
    }
    known = paths_in_memory(store);
  }
  const std::uint64_t already =
      std::count_if(candidates.begin(), candidates.end(),
                    [&](const FoundFile& f) { return known.contains(path_text(f.path)); });
  set_status(state, [&](IndexingStatus& s) { s.done = already; });

  NoFileMarks no_marks;
  FileMarks& marks = app.platform->file_marks ? *app.platform->file_marks : no_marks;
  std::uint64_t recorded = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FoundFile& file = candidates[i];
    const std::string stored_path = path_text(file.path);
    if (known.contains(stored_path)) continue;
    if (!wait_until_capturing(state, clock, sleeper)) return;
    std::optional<EnrichJob> job;
    bool stored = false;
    {
      Event event = past_item_event(file, downloads, marks);
      auto e = state.engine->lock();
      if (auto outcome = e->record(std::move(event), clock.now_utc()); outcome) {
        if (const auto* s = outcome->stored()) {
          stored = true;
          job = s->job;
        }
      }
    }
    bool read = false;
    if (stored) {
      ++recorded;
      if (job && std::find(skip.begin(), skip.end(), stored_path) == skip.end())
        read = read_contents(app, *job, file.path, readers, skip);
      // The library describes what the scan finds as it goes, not a minute later.
      note_new_files(*state.library_wake, clock, sleeper);
    }
    set_status(state, [&](IndexingStatus& s) { s.done = std::min<std::uint64_t>(s.total, i + 1); });
    const bool battery = on_battery(app);
    pause(sleeper, read ? (battery ? pauses.after_read_on_battery : pauses.after_read)
                        : (battery ? pauses.after_file_on_battery : pauses.after_file));
    if ((i + 1) % kAnnounceEvery == 0 && app.shell != nullptr) (void)emit_memory_updated(app, 0);
  }

  set_status(state, [](IndexingStatus& s) {
    s.label = "Finding files you opened\u2026";
    s.done = 0;
    s.total = 0;
  });
  std::vector<std::pair<std::string, DateTime>> used;
  if (app.platform->recent_files != nullptr) {
    if (auto uses = app.platform->recent_files->read(kRecentListTimeout)) {
      const DateTime since = clock.now_utc() - seconds(days * 86'400);
      std::map<std::string, DateTime> when;
      for (const RecentUse& u : *uses) when[u.path] = std::max(when[u.path], u.last_used);
      std::vector<std::string> paths;
      for (const std::string& folder : folders)
        for (std::string& p : used_in_folder(*uses, folder, since)) paths.push_back(std::move(p));
      std::sort(paths.begin(), paths.end());
      paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
      if (paths.size() > kMaxOpened) paths.resize(kMaxOpened);
      for (std::string& p : paths) used.emplace_back(p, when[p]);
    }
  }
  set_status(state, [&](IndexingStatus& s) { s.total = used.size(); });
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!wait_until_capturing(state, clock, sleeper)) return;
    bool stored = false;
    {
      auto e = state.engine->lock();
      auto outcome = e->record(opened_file_event(used[i].first, used[i].second), clock.now_utc());
      stored = outcome && !outcome->dropped();
    }
    set_status(state, [&](IndexingStatus& s) { s.done = i + 1; });
    pause(sleeper, on_battery(app) ? pauses.after_file_on_battery : pauses.after_file);
    if (stored) ++recorded;
  }

  rebuild_threads_since(state, cutoff, clock, sleeper);
  {
    auto e = state.engine->lock();
    const std::string now = format_rfc3339_offset(clock.now_utc());
    for (const std::string& folder : folders)
      (void)e->store().kv_set("indexed_folder:" + folder, now);
  }
  state.indexing->scan_started.exchange(false);
  finish_indexing(app, recorded);
}

}  // namespace vellumark::app
