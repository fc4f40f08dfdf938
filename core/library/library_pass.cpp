#include "core/library/library_pass.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/time.h"
#include "core/base/unicode.h"
#include "core/library/file_info.h"
#include "core/library/paths.h"
#include "core/store/store.h"
#include "core/text/classify.h"
#include "core/text/due.h"
#include "core/text/sensitive.h"

namespace vellumark {
namespace {

// Every White_Space character, as SQL: what trim() in C++ removes, so that the statements
// and the row agree on what a blank text is. A text of white space alone counts as no text
// everywhere; otherwise a file whose only text is blank would be picked up by the refresh
// and written with has_text 0 again on every pass, and the worker would never go idle.
#define VM_SQL_WHITE_SPACE                                                                     \
  "char(9,10,11,12,13,32,133,160,5760,8192,8193,8194,8195,8196,8197,8198,8199,8200,8201,8202," \
  "8232,8233,8239,8287,12288)"

// The distinct paths of file, download, screenshot and document events that have no row yet,
// in path order. Written as a merge of two sorted indexes (idx_events_file_end, whose
// entries carry the source, and the primary key of file_info) so that a pass that finds
// nothing new steps once through each instead of looking up every event. The "+" keeps the
// planner off the index on source, which would have to read and sort every file event; the
// four comparisons cost less per entry than a lookup in the list of an IN.
constexpr std::string_view kNewPathsSql =
    "SELECT file_path FROM events WHERE file_path IS NOT NULL AND (+source = 'file'\n"
    "OR +source = 'download' OR +source = 'screenshot' OR +source = 'document')\n"
    "EXCEPT SELECT path FROM file_info ORDER BY 1 LIMIT ?1";

// The rows without text whose file has an event with text (after document extraction or
// text recognition finished). The candidates come from merging the two partial indexes of
// rows without text and of file events with text; only they are read to see whether the
// text is more than white space.
constexpr std::string_view kRefreshSql =
    "SELECT c.path FROM (SELECT path FROM file_info WHERE has_text = 0\n"
    "INTERSECT SELECT file_path FROM events WHERE file_path IS NOT NULL AND text IS NOT NULL\n"
    "AND length(text) > 0 ORDER BY 1) c\n"
    "WHERE EXISTS (SELECT 1 FROM events e WHERE e.file_path = c.path\n"
    "AND length(trim(e.text, " VM_SQL_WHITE_SPACE ")) > 0) LIMIT ?1";

constexpr std::string_view kDescribingEventSql =
    "SELECT id, text, source FROM events WHERE file_path = ?1\n"
    "ORDER BY (text IS NULL OR length(trim(text, " VM_SQL_WHITE_SPACE ")) = 0), id DESC LIMIT 1";

constexpr std::string_view kIsScreenshotSql =
    "SELECT EXISTS(SELECT 1 FROM events WHERE file_path = ?1 AND source = 'screenshot')";

constexpr std::string_view kDownloadSql =
    "SELECT url, metadata FROM events WHERE file_path = ?1 AND source = 'download' "
    "ORDER BY id DESC LIMIT 1";

constexpr std::string_view kNewestEventSql =
    "SELECT id FROM events WHERE file_path = ?1 ORDER BY id DESC LIMIT 1";

constexpr std::string_view kDatesMarkSql =
    "SELECT coalesce((SELECT value FROM kv WHERE key = 'lib:dates_mark'), '0')";

// Walks the partial index idx_events_dated_text (whose condition is this one's) from the
// mark in id order, so that a batch reads its rows and no others: left to itself, the
// planner took the index on source, read every page event of the memory and sorted those
// after the mark. A store without that index is read by the same statement without it.
#define VM_DATES_SQL(indexed)                       \
  "SELECT id, url, title, text FROM events" indexed \
  " WHERE id > ?1 AND file_path IS NULL AND "       \
  "source IN ('browser','note')\n"                  \
  "AND text IS NOT NULL AND length(text) > 20 ORDER BY id LIMIT ?2"
constexpr std::string_view kDatesSql = VM_DATES_SQL(" INDEXED BY idx_events_dated_text");
constexpr std::string_view kDatesUnindexedSql = VM_DATES_SQL("");
#undef VM_DATES_SQL

#undef VM_SQL_WHITE_SPACE

std::int64_t sql_limit(std::size_t n) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(n < kMax ? n : kMax);
}

Result<std::vector<std::string>> list_paths(Store& store, std::string_view sql, std::size_t limit) {
  auto stmt = store.conn().prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, sql_limit(limit)); !b) return fail(b.error());
  std::vector<std::string> paths;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    paths.push_back((*stmt)->text(0));
  }
  return paths;
}

// The host a download came from: the page that linked it ("referrer"), the page it was
// found on ("source_url"), then the file's own address; the first that parses wins.
std::optional<std::string> download_host(const std::optional<std::string>& url,
                                         const std::optional<std::string>& metadata) {
  Json object = Json::object();
  if (metadata) {
    auto parsed = parse_json(*metadata);
    if (parsed && parsed->is_object()) object = std::move(*parsed);
  }
  for (const char* member : {"referrer", "source_url"}) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) continue;
    if (auto host = host_of(it->get_ref<const std::string&>())) return host;
  }
  return host_of(url);
}

std::optional<std::string_view> due_hint(FileCategory category) {
  switch (category) {
    case FileCategory::invoices:
      return "Invoice";
    case FileCategory::contracts:
      return "Contract";
    default:
      return std::nullopt;
  }
}

bool may_hold_dates(FileCategory category) {
  return category == FileCategory::invoices || category == FileCategory::contracts ||
         category == FileCategory::screenshots || category == FileCategory::documents;
}

// What the file step reads of one path from its events: the describing event (its id and
// text), whether the path was ever a screenshot, and the newest download of it.
struct FileInputs {
  std::int64_t event_id = 0;
  std::string text;
  bool is_screenshot = false;
  bool downloaded = false;
  std::optional<std::string> url, metadata;  // of the newest download

  bool operator==(const FileInputs&) const = default;
};

// The inputs of `path`; none when the path has no event any more.
Result<std::optional<FileInputs>> read_file_inputs(Store& store, const std::string& path) {
  Connection& conn = store.conn();
  FileInputs in;
  {
    auto stmt = conn.prepare_cached(kDescribingEventSql);
    if (!stmt) return fail(stmt.error());
    if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<FileInputs>{};
    in.event_id = (*stmt)->int64(0);
    in.text = (*stmt)->optional_text(1).value_or("");
  }
  {
    auto stmt = conn.prepare_cached(kIsScreenshotSql);
    if (!stmt) return fail(stmt.error());
    if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    in.is_screenshot = *row && (*stmt)->int64(0) != 0;
  }
  {
    auto stmt = conn.prepare_cached(kDownloadSql);
    if (!stmt) return fail(stmt.error());
    if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    if (*row) {
      in.downloaded = true;
      in.url = (*stmt)->optional_text(0);
      in.metadata = (*stmt)->optional_text(1);
    }
  }
  return std::optional<FileInputs>(std::move(in));
}

// The row of a path and the dates in its text, made from its inputs and the disk alone: the
// work that needs no store.
struct FileDescription {
  FileInfo info;
  std::vector<DueDate> dates;
};

FileDescription describe_file(const std::string& path, const FileInputs& in,
                              std::span<const std::filesystem::path> sensitive_folders) {
  FileDescription d;
  FileInfo& info = d.info;
  info.path = path;
  info.event_id = in.event_id;
  info.name = path_file_name(path);
  info.ext = path_file_ext(path);
  std::optional<FileClass> file_class =
      classify_file(info.name, info.ext, in.text, in.is_screenshot);
  if (file_class) {
    info.category = std::string(to_string(file_class->category));
    info.confidence = static_cast<double>(file_class->confidence);
  }
  if (in.downloaded) info.host = download_host(in.url, in.metadata);
  if (auto stat = file_stat(path)) {
    info.size = static_cast<std::int64_t>(stat->size);
    info.mtime = stat->modified;
  }
  for (const std::filesystem::path& folder : sensitive_folders) {
    if (!path_is_within(path, folder)) continue;
    if (auto finding = detect_sensitive(in.text)) info.sensitive = finding->message;
    break;
  }
  info.has_text = !trim(in.text).empty();
  if (file_class && info.has_text && may_hold_dates(file_class->category))
    d.dates = extract_due_dates(in.text, due_hint(file_class->category));
  return d;
}

// A row that keeps a file the pass cannot describe from being tried again and again. Its
// own failures are dropped: the next pass tries the file once more.
void write_placeholder(Store& store, const std::string& path) {
  auto newest = store.conn().query_int(kNewestEventSql, path);
  if (!newest || !*newest) return;
  (void)insert_file_info_placeholder(store, path, **newest, path_file_name(path),
                                     path_file_ext(path), to_ms(system_now()));
}

// A signed decimal ("+" or "-" allowed), or 0 for any other text.
std::int64_t parse_mark(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The page and note events the dates step looks at next, up to id `last`, all read before
// any is handled (their dates are written on the same connection); none when the mark or a
// row cannot be read.
// They start after the dates mark, or after `after` when given (the last row of an earlier
// read of the same pass).
std::optional<std::vector<DatesRow>> read_dates_rows(Store& store, std::size_t batch,
                                                     std::int64_t last,
                                                     std::optional<std::int64_t> after = {}) {
  Connection& conn = store.conn();
  std::int64_t mark = 0;
  if (after) {
    mark = *after;
  } else {
    auto stmt = conn.prepare_cached(kDatesMarkSql);
    if (!stmt) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row) return std::nullopt;
    mark = parse_mark((*stmt)->text(0));
  }
  std::vector<DatesRow> rows;
  auto indexed = conn.prepare_cached(kDatesSql);
  auto stmt = indexed ? std::move(indexed) : conn.prepare_cached(kDatesUnindexedSql);
  if (!stmt) return std::nullopt;
  if (!(*stmt)->bind_all(mark, sql_limit(batch))) return std::nullopt;
  for (;;) {
    auto row = next_dates_row(**stmt);
    if (!row) return std::nullopt;
    if (!*row || (*row)->id > last) break;  // in id order: the rest lie past `last` too
    rows.push_back(std::move(**row));
  }
  return rows;
}

std::string dates_source_ref(const DatesRow& row) {
  return row.url ? *row.url : row.title ? *row.title : "event:" + std::to_string(row.id);
}

// One path of the batch: what was read of it and made of it while the mutex was free.
struct PathWork {
  std::string path;
  std::optional<FileInputs> inputs;          // none when they could not be read, or no event
  std::optional<FileDescription> described;  // made from `inputs`
};

}  // namespace

Result<std::optional<DatesRow>> next_dates_row(Statement& rows) {
  auto more = rows.step();
  if (!more) return fail(more.error());
  if (!*more) return std::optional<DatesRow>{};
  auto id = rows.checked_int64(0);
  if (!id) return fail(id.error());
  auto url = rows.checked_optional_text(1);
  if (!url) return fail(url.error());
  auto title = rows.checked_optional_text(2);
  if (!title) return fail(title.error());
  auto text = rows.checked_optional_text(3);
  if (!text) return fail(text.error());
  if (!*text) return fail("dates row " + std::to_string(*id) + ": text is NULL");
  return std::optional<DatesRow>(
      DatesRow{*id, std::move(*url), std::move(*title), std::move(**text)});
}

namespace {

// The paths whose events one hold of the store reads, or whose rows it writes: the holds of
// a batch stay short however large the batch (a write also pays for the full-text index of
// the paths it adds, whose merges grow with the rows written at once).
constexpr std::size_t kPathsPerHold = 100;
// The merging of the paths' full-text index that follows a batch's writes: a few holds of
// about this many pages each (a few milliseconds), more passes finishing what is left.
constexpr int kMergePages = 16;
constexpr int kMergeSteps = 16;

// Reads the inputs of work[begin, end) on the store.
void read_inputs(Store& store, std::vector<PathWork>& work, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i)
    if (auto in = read_file_inputs(store, work[i].path); in && *in)
      work[i].inputs = std::move(**in);
}

// Writes the rows of work[begin, end) as their events stand now: a path whose inputs
// changed since they were read is described again first.
void write_paths(Store& store, std::vector<PathWork>& work, std::size_t begin, std::size_t end,
                 std::span<const std::filesystem::path> sensitive_folders) {
  // What each path is as it stands: failed, gone (nothing to write), or described.
  std::vector<std::optional<Error>> failed(end - begin);
  std::vector<std::size_t> described;
  for (std::size_t i = begin; i < end; ++i) {
    PathWork& w = work[i];
    auto now = read_file_inputs(store, w.path);
    if (!now) {
      failed[i - begin] = now.error();
    } else if (*now) {
      if (!(w.described && w.inputs == **now))
        w.described = describe_file(w.path, **now, sensitive_folders);
      w.described->info.scanned_ms = to_ms(system_now());
      described.push_back(i);
    }
  }
  // The rows in one go; when that fails, one by one, so that only a row that cannot be
  // written fails.
  std::vector<FileInfo> rows;
  rows.reserve(described.size());
  for (std::size_t i : described) rows.push_back(work[i].described->info);
  if (!upsert_file_infos(store, rows)) {
    for (std::size_t i : described)
      if (auto written = upsert_file_info(store, work[i].described->info); !written)
        failed[i - begin] = written.error();
  }
  for (std::size_t i : described) {
    if (failed[i - begin]) continue;
    const FileInfo& info = work[i].described->info;
    for (const DueDate& due : work[i].described->dates) {
      if (auto saved = save_due_dates(store, info.path, info.event_id, due); !saved) {
        failed[i - begin] = saved.error();
        break;
      }
    }
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (!failed[i - begin]) continue;
    logger("vellumark_core::library")
        ->warn("one file could not be sorted; skipped: {}", to_string(*failed[i - begin]));
    write_placeholder(store, work[i].path);
  }
}

// The dates step once more, from the mark up to the page `last` read before: rows unchanged
// since keep the dates found in them meanwhile. Returns the page and note events handled.
std::size_t write_dates(Store& store, std::size_t batch, std::int64_t last,
                        const std::vector<DatesRow>& dates_rows,
                        std::vector<std::vector<DueDate>>& page_dates) {
  auto rows = read_dates_rows(store, batch, last);
  if (!rows || rows->empty()) return 0;
  for (const DatesRow& row : *rows) {
    auto before = std::lower_bound(dates_rows.begin(), dates_rows.end(), row.id,
                                   [](const DatesRow& r, std::int64_t id) { return r.id < id; });
    const bool same = before != dates_rows.end() && *before == row;
    std::vector<DueDate> found =
        same ? std::move(page_dates[static_cast<std::size_t>(before - dates_rows.begin())])
             : extract_due_dates(row.text);
    const std::string source_ref = dates_source_ref(row);
    for (const DueDate& due : found) (void)save_due_dates(store, source_ref, row.id, due);
  }
  if (!store.kv_set(kDatesMarkKey, std::to_string(rows->back().id))) return 0;
  return rows->size();
}

}  // namespace

// One batch, read, worked out and written. The reading and the writing hold the store for a
// hundred paths and a hundred pages at a time; the work between (classifying, the
// sensitive-content and date searches over the texts, the file system) holds nothing. What
// was read is read again before the writing: a path or page whose events changed meanwhile
// is worked out again then, so every row is what a pass that held the store throughout
// would write. A batch of at most a hundred of each takes the store twice: to read and to
// write.
std::size_t library_pass_in_steps(const WithStore& with_store, std::size_t batch,
                                  std::span<const std::filesystem::path> sensitive_folders) {
  std::vector<PathWork> work;
  std::vector<DatesRow> dates_rows;
  // Whether the dates rows read so far may be followed by more (the last read was full).
  bool more_rows = true;
  auto read_more_rows = [&](Store& store) {
    const std::size_t want = std::min(kPathsPerHold, batch - dates_rows.size());
    if (!more_rows || want == 0) return;
    auto rows =
        read_dates_rows(store, want, std::numeric_limits<std::int64_t>::max(),
                        dates_rows.empty() ? std::nullopt : std::optional(dates_rows.back().id));
    if (!rows) {  // the step ends with nothing done: rows already read are dropped
      dates_rows.clear();
      more_rows = false;
      return;
    }
    more_rows = rows->size() == want && dates_rows.size() + want < batch;
    dates_rows.insert(dates_rows.end(), std::make_move_iterator(rows->begin()),
                      std::make_move_iterator(rows->end()));
  };
  with_store([&](Store& store) {
    // One read transaction: one snapshot and one lock for every statement.
    auto tx = Savepoint::begin(store.conn());
    std::vector<std::string> paths;
    if (auto fresh = list_paths(store, kNewPathsSql, batch)) {
      paths = std::move(*fresh);
      if (paths.size() < batch) {
        if (auto stale = list_paths(store, kRefreshSql, batch - paths.size()))
          paths.insert(paths.end(), std::make_move_iterator(stale->begin()),
                       std::make_move_iterator(stale->end()));
        else
          paths.clear();
      }
    }
    work.reserve(paths.size());
    for (std::string& path : paths) work.push_back({std::move(path), std::nullopt, std::nullopt});
    read_inputs(store, work, 0, std::min(kPathsPerHold, work.size()));
    read_more_rows(store);
    if (tx) (void)tx->release();
  });
  if (work.empty() && dates_rows.empty()) return 0;
  for (std::size_t at = kPathsPerHold; at < work.size() || more_rows; at += kPathsPerHold) {
    with_store([&](Store& store) {
      auto tx = Savepoint::begin(store.conn());
      if (at < work.size()) read_inputs(store, work, at, std::min(at + kPathsPerHold, work.size()));
      read_more_rows(store);
      if (tx) (void)tx->release();
    });
  }

  for (PathWork& w : work)
    if (w.inputs) w.described = describe_file(w.path, *w.inputs, sensitive_folders);
  std::vector<std::vector<DueDate>> page_dates;
  page_dates.reserve(dates_rows.size());
  for (const DatesRow& row : dates_rows) page_dates.push_back(extract_due_dates(row.text));

  std::size_t handled = work.size();
  // Each hold writes its paths and its pages in one transaction: hundreds of row writes then
  // cost one commit instead of one each. A statement that fails inside it is undone alone;
  // if the transaction cannot begin, the writes simply commit one by one. The last one also
  // takes the first step of merging the paths' index; further steps, when it left more, take
  // holds of their own.
  const std::size_t holds = std::max((work.size() + kPathsPerHold - 1) / kPathsPerHold,
                                     (dates_rows.size() + kPathsPerHold - 1) / kPathsPerHold);
  bool more_to_merge = false;
  for (std::size_t hold = 0; hold < holds; ++hold) {
    const std::size_t at = hold * kPathsPerHold;
    with_store([&](Store& store) {
      auto tx = Savepoint::begin(store.conn());
      if (at < work.size())
        write_paths(store, work, at, std::min(at + kPathsPerHold, work.size()), sensitive_folders);
      if (at < dates_rows.size()) {
        const std::int64_t last =
            dates_rows[std::min(at + kPathsPerHold, dates_rows.size()) - 1].id;
        handled += write_dates(store, batch, last, dates_rows, page_dates);
      }
      if (hold + 1 == holds && !work.empty())
        more_to_merge = merge_file_paths_index(store, kMergePages);
      if (tx) (void)tx->release();
    });
  }
  for (int step = 1; step < kMergeSteps && more_to_merge; ++step)
    with_store([&](Store& store) { more_to_merge = merge_file_paths_index(store, kMergePages); });
  return handled;
}

std::size_t library_pass(Store& store, std::size_t batch,
                         std::span<const std::filesystem::path> sensitive_folders) {
  return library_pass_in_steps([&](const std::function<void(Store&)>& work) { work(store); }, batch,
                               sensitive_folders);
}

}  // namespace vellumark
