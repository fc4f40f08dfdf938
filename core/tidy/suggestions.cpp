/*
 * Works out what a user could tidy: better names, files to group into folders, space to free and
 * sensitive files to protect. One builder object reads the newest file records, keeps those that
 * may be changed, gathers texts, hashes and history for them, and then turns these into lists
 * without going back to the store. Turns with the store alternate with work on the files, and each
 * step relies on what the earlier ones left in the builder's members. Two sets of claimed paths
 * keep a file from appearing in two groups or in two space lists. The rest hides single
 * suggestions and writes the result as JSON.
 */
#include "core/tidy/suggestions.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/base/unicode.h"
#include "core/store/event_reads.h"
#include "core/store/store.h"
#include "core/text/classify.h"
#include "core/tidy/apps.h"
#include "core/tidy/content_hash.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"
#include "core/tidy/smart_rename.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

// Only the newest 6000 files are considered; an older file takes no part, not even as the twin of
// a newer one.
constexpr std::int64_t kRowLimit = 6000;
constexpr std::int64_t kProjectRowLimit = 4000;
// Counted after files already in the destination or claimed by another group are taken out.
constexpr size_t kGroupMinimum = 5;
constexpr size_t kThumbs = 3;
// In bytes. Smaller files are not compared for copies, which also keeps out sizes of zero or
// below.
constexpr std::int64_t kSmallestCopy = 1024;
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kInstallerAgeDays = 7;
// In bytes, 500 × 1024 × 1024. A video must be larger than this, not equal to it.
constexpr std::uint64_t kLargeVideo = 524'288'000;
constexpr std::int64_t kVideoUnusedDays = 183;
constexpr std::int64_t kUnopenedDays = 30;

// read_row takes the columns by position, so a change in their order here must be made there too.
constexpr std::string_view kRowsQuery =
    "SELECT path, event_id, name, ext, category, size, mtime, sensitive, has_text FROM file_info "
    "ORDER BY mtime DESC LIMIT ?1";
// The grouping gives one row for each pair of thread and file, however many events link them.
// Threads that ended last come first, so the limit cuts off the links of the oldest threads.
constexpr std::string_view kProjectQuery =
    "SELECT t.id, t.title, e.file_path FROM threads t JOIN thread_events te ON te.thread_id = "
    "t.id JOIN events e ON e.id = te.event_id\n"
    "                 WHERE e.file_path IS NOT NULL AND e.source IN "
    "('file','download','document','screenshot') GROUP BY t.id, e.file_path ORDER BY t.end_ms "
    "DESC LIMIT 4000";

struct TidyRow {
  std::string path;
  std::int64_t event_id = 0;
  std::string name;
  std::string ext;
  // Empty when the stored text is missing or not one of the names tidy_category_of knows. Such a
  // file can still be a copy, an installer or a video.
  std::optional<FileCategory> category;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  // The label shown for a sensitive file; empty for a file that is not marked.
  std::optional<std::string> sensitive;
  bool has_text = false;
};

// Compares with the text that to_string gives for each category, so both directions share one
// spelling. An unknown text is no error: the row is kept without a category.
std::optional<FileCategory> tidy_category_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  for (auto c : {FileCategory::invoices, FileCategory::contracts, FileCategory::screenshots,
                 FileCategory::media, FileCategory::documents, FileCategory::installers})
    if (*text == to_string(c)) return c;
  return std::nullopt;
}

// Tells three cases apart: a read error is passed on, a NULL becomes an error of its own, and a
// text is moved out, even one of length zero.
Result<std::string> column_text(const Statement& row, int column) {
  auto text = row.checked_optional_text(column);
  if (!text) return fail(text.error());
  if (!*text) return fail("file information has an empty column");
  return std::move(**text);
}

// Path, name and extension must be present, while category and sensitive may be NULL. The first
// column that fails ends the row, and read_store then gives up the whole list.
Result<TidyRow> read_row(const Statement& row) {
  TidyRow r;
  auto path = column_text(row, 0);
  if (!path) return fail(path.error());
  r.path = std::move(*path);
  auto event_id = row.checked_int64(1);
  if (!event_id) return fail(event_id.error());
  r.event_id = *event_id;
  auto name = column_text(row, 2);
  if (!name) return fail(name.error());
  r.name = std::move(*name);
  auto ext = column_text(row, 3);
  if (!ext) return fail(ext.error());
  r.ext = std::move(*ext);
  auto category = row.checked_optional_text(4);
  if (!category) return fail(category.error());
  r.category = tidy_category_of(*category);
  auto size = row.checked_int64(5);
  if (!size) return fail(size.error());
  r.size = *size;
  auto mtime = row.checked_int64(6);
  if (!mtime) return fail(mtime.error());
  r.mtime = *mtime;
  auto sensitive = row.checked_optional_text(7);
  if (!sensitive) return fail(sensitive.error());
  r.sensitive = std::move(*sensitive);
  auto has_text = row.checked_int64(8);
  if (!has_text) return fail(has_text.error());
  r.has_text = *has_text != 0;
  return r;
}

// The folder of a stored path, as the file system names it.
fs::path parent_of(const std::string& path) {
  fs::path parent = path_from_text(path).parent_path();
  // A bare file name has no parent path, and "." names the folder it is relative to.
  return parent.empty() ? fs::path(".") : parent;
}

// Each folder must lie at or inside the other, which holds only when they are the same. For /a and
// /a/b one direction holds and the other does not, so the answer is false.
bool same_folder(const fs::path& a, const fs::path& b) {
  return at_or_inside(a, b) && at_or_inside(b, a);
}

// Whether the file's folder is not already `dest`.
bool parent_differs(const std::string& path, const fs::path& dest) {
  return !same_folder(path_from_text(path).parent_path(), dest);
}

std::string lower_ascii(std::string_view text) {
  return ascii_lower(text);
}

// A negative size cast directly to unsigned would become enormous: -1 would turn into
// 18446744073709551615 and pass as a large video.
std::uint64_t size_of(const TidyRow& row) {
  return row.size > 0 ? static_cast<std::uint64_t>(row.size) : 0;
}

// The suggestions are worked out in turns: the store is read while the caller's store access
// is held, the files are looked at (their kind, real path and content) while it is not, and
// the content hashes learnt are written back at the end. So the engine's mutex is never held
// for a file-system call, and reading a file of gigabytes to hash it holds up nothing else.
class Builder {
 public:
  // Keeps references to the store access and the scope and a view of the app names, so all three
  // must outlive the builder.
  Builder(const WithStore& with_store, const TidyScope& scope, DateTime now,
          const FileGuards& guards, std::span<const std::string> installed_apps)
      : with_store_(with_store),
        scope_(scope),
        now_secs_(to_ms(now) / 1000),
        now_ms_(to_ms(now)),
        checker_(scope, guards, TidyChecker::Folders::remembered),
        installed_apps_(installed_apps) {}

  // To be called once, as it moves the result and the lists out of the members. Rows must be kept
  // before the second turn, and cached hashes looked up before hash_uncached decides what to read.
  // A failed turn ends the run with its error.
  Result<TidySuggestions> run() {
    if (auto r = in_store([this](Store& s) { return read_store(s); }); !r) return fail(r.error());
    keep_rows();
    if (auto r = in_store([this](Store& s) { return read_for_rows(s); }); !r)
      return fail(r.error());
    hash_uncached();
    if (auto r = in_store([this](Store& s) { return cache_hashes(s); }); !r)
      return fail(r.error());

    add_renames();
    // Every group needs a destination under the documents folder, and the functions below
    // dereference it without a test. Project groups come first, so a file of a thread goes with
    // its project before its type can claim it.
    if (scope_.documents) {
      add_project_groups();
      add_type_group(FileCategory::invoices, "Invoices", "Invoices & receipts");
      add_type_group(FileCategory::contracts, "Contracts", "Contracts & forms");
    }
    // The order decides where a file is listed when several reasons fit. A large video that is
    // also a spare copy appears under the copies alone, so its bytes are counted once.
    add_identical();
    add_installers();
    add_videos();
    add_unopened();
    add_safe();

    // All four lists are added even when empty, so their order and number are fixed.
    out_.space.push_back(space_group("identical", "Identical copies", std::move(identical_)));
    out_.space.push_back(
        space_group("installers", "Setup files for apps you've installed", std::move(installers_)));
    out_.space.push_back(
        space_group("videos", "Large videos you haven't opened in 6+ months", std::move(videos_)));
    out_.space.push_back(
        space_group("unopened", "Downloads you never opened", std::move(unopened_)));
    // All sensitive files together count as one suggestion, and so does each space list that has
    // items. With 3 renames, 2 groups, 4 sensitive files and 2 filled lists the count is 3 + 2 + 1
    // + 2 = 8.
    out_.count = out_.renames.size() + out_.groups.size() + (out_.safe.empty() ? 0 : 1);
    for (const auto& group : out_.space) {
      if (group.count > 0) ++out_.count;
      out_.space_bytes += group.bytes;
    }
    return std::move(out_);
  }

 private:
  struct ProjectLink {
    std::int64_t thread_id = 0;
    std::string title;
    std::string path;
  };
  struct Proposal {
    // Points into rows_, which therefore must not change once proposals exist.
    const TidyRow* row = nullptr;
    NameProposal name;
  };
  // A file of a size that another kept file shares, as it was when it was looked at.
  struct HashCandidate {
    const TidyRow* row = nullptr;
    // The time read from the file itself, not the stored one. The cache is asked and filled with
    // this same value.
    std::int64_t mtime = 0;
    std::optional<std::string> hash;
    bool unreadable = false;  // its cached hash could not be read: it is left out
    bool learnt = false;      // read from the file, not from the cache
  };

  // One turn with the store, in one transaction: thousands of small reads under one lock
  // instead of a lock taken and released around each of them.
  Result<void> in_store(const std::function<Result<void>(Store&)>& work) {
    Result<void> result;
    // Stays false when the callback is not run, which is how a store that is not available is
    // noticed; otherwise the untouched result would look like success.
    bool ran = false;
    with_store_([&](Store& store) {
      ran = true;
      auto savepoint = Savepoint::begin(store.conn());
      if (!savepoint) {
        result = fail(savepoint.error());
        return;
      }
      result = work(store);
      // The savepoint is released only after success. A failing release replaces the result, so
      // that a turn whose writes were not kept does not count as done.
      if (result)
        if (auto kept = savepoint->release(); !kept) result = fail(kept.error());
    });
    if (!ran) return fail("the memory is not open");
    return result;
  }

  // Builds the same key that hide_tidy_suggestion stores. Each prefix brings its own colon, so
  // "rename:" and "/a/b.pdf" give "rename:/a/b.pdf".
  bool hidden(std::string_view prefix, std::string_view rest) const {
    return hidden_.contains(std::string(prefix) + std::string(rest));
  }

  // Uses what the row already holds, so that texts are read from the store only for files that
  // could get a new name.
  static bool rename_candidate(const TidyRow& row) {
    if (!row.category || !row.has_text) return false;
    if (*row.category != FileCategory::invoices && *row.category != FileCategory::contracts &&
        *row.category != FileCategory::screenshots)
      return false;
    return is_generic_name(file_stem_of(row.name));
  }

  static bool large_video(const TidyRow& row) {
    // Written in lower case and without a dot, to be compared with the lower-cased extension.
    static constexpr std::string_view kVideoExts[] = {"mp4", "mov", "m4v", "mkv", "avi", "webm"};
    const std::string ext = lower_ascii(row.ext);
    return std::ranges::find(kVideoExts, ext) != std::end(kVideoExts) &&
           size_of(row) > kLargeVideo;
  }

  // Only files directly in the downloads folder count, not those in its subfolders. Without such a
  // folder the answer is no.
  bool in_downloads(const TidyRow& row) const {
    return scope_.downloads && same_folder(fs::path(row.path).parent_path(), *scope_.downloads);
  }

  // The first turn with the store: the newest files and the hidden suggestions.
  Result<void> read_store(Store& store) {
    {
      // The inner block ends this statement before the next query is prepared.
      auto stmt = store.conn().prepare(kRowsQuery);
      if (!stmt) return fail("could not read the file information", stmt.error());
      if (auto b = stmt->bind(1, kRowLimit); !b) return fail(b.error());
      for (;;) {
        auto more = stmt->step();
        if (!more) return fail("could not read the file information", more.error());
        if (!*more) break;
        auto row = read_row(*stmt);
        // One unreadable row fails the whole run instead of being skipped.
        if (!row) return fail("could not read the file information", row.error());
        read_.push_back(std::move(*row));
      }
    }
    // A failing read hides nothing, as a failing lookup of one key answers no.
    if (auto stmt = store.conn().prepare("SELECT key FROM tidy_hidden")) {
      for (;;) {
        auto more = stmt->step();
        if (!more || !*more) break;
        hidden_.insert(stmt->text(0));
      }
    }
    return {};
  }

  // Without the store: the files Tidy may change and that the user did not hide, and the
  // modification times of those whose size another kept file shares.
  void keep_rows() {
    for (TidyRow& row : read_) {
      // Any reason to block drops the file here, so none of the later lists has to ask again.
      if (checker_.block_reason(path_from_text(row.path))) continue;
      if (hidden("file:", row.path)) continue;
      rows_.push_back(std::move(row));
    }
    // The kept rows were moved out, so what is left is given back before the memory-hungry steps.
    read_.clear();
    read_.shrink_to_fit();
    // The map stores addresses of rows, so it can be filled only now that rows_ has its final
    // size. If a path came twice, the first and newest row would stay.
    for (const TidyRow& row : rows_) by_path_.emplace(row.path, &row);

    // Files of different sizes cannot have the same content. With sizes 5000, 5000 and 7000 only
    // the first two become candidates, and the third is never read for a hash.
    std::map<std::int64_t, std::vector<const TidyRow*>> by_size;
    for (const TidyRow& row : rows_)
      if (row.size >= kSmallestCopy) by_size[row.size].push_back(&row);
    for (auto& [size, bucket] : by_size) {
      if (bucket.size() < 2) continue;
      auto& group = by_size_[size];
      // The file's time is looked up here because the store is not held during this step.
      for (const TidyRow* row : bucket)
        group.push_back(HashCandidate{row, file_mtime_secs(path_from_text(row->path))});
    }
  }

  // The links of the threads to their files, newest threads first. Only links to kept files
  // can make a group, so with no file kept there is nothing to read.
  Result<void> read_links(Store& store) {
    if (!scope_.documents || rows_.empty()) return {};
    auto stmt = store.conn().prepare(kProjectQuery);
    if (!stmt) return fail("could not read the threads", stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail("could not read the threads", more.error());
      if (!*more) break;
      auto id = stmt->checked_int64(0);
      if (!id) return fail("could not read the threads", id.error());
      auto title = column_text(*stmt, 1);
      if (!title) return fail("could not read the threads", title.error());
      auto path = column_text(*stmt, 2);
      if (!path) return fail("could not read the threads", path.error());
      links_.push_back(ProjectLink{*id, std::move(*title), std::move(*path)});
    }
    return {};
  }

  // The second turn with the store: the threads' links, the texts of the files to rename and
  // their names, the cached hashes, and the history of large videos and of downloads.
  Result<void> read_for_rows(Store& store) {
    // Errors in links, texts and download history end the run, while a failing hash cache or
    // opening history costs only that one detail.
    if (auto links = read_links(store); !links) return links;
    for (const TidyRow& row : rows_) {
      if (!rename_candidate(row)) continue;
      auto text = event_text(store, row.event_id);
      if (!text) return fail("could not read a file's text", text.error());
      // A file without a stored text passes an empty one, for which there is no proposal.
      auto proposal = propose_document_name(*row.category, row.path, row.name, text->value_or(""));
      if (proposal) proposals_.push_back(Proposal{&row, std::move(*proposal)});
    }
    for (auto& [size, group] : by_size_)
      for (HashCandidate& c : group) {
        // A cache that cannot be read leaves the file out, as a file that cannot be read.
        auto cached = cached_content_hash(store, c.row->path, static_cast<std::uint64_t>(size),
                                          c.mtime);
        // Three outcomes: an error excludes the file, a hit supplies the hash, and a miss leaves
        // it empty for hash_uncached to fill.
        if (!cached) c.unreadable = true;
        else if (*cached) c.hash = std::move(**cached);
      }
    for (const TidyRow& row : rows_)
      if (large_video(row)) last_opened_[row.path] = last_opened_secs(store, row.path);
    if (scope_.downloads) {
      // Event times are in milliseconds: 30 × 86,400 × 1000 = 2,592,000,000, which needs the
      // 64-bit constants.
      const std::int64_t cutoff_ms = now_ms_ - kUnopenedDays * kDay * 1000;
      for (const TidyRow& row : rows_) {
        if (!in_downloads(row)) continue;
        auto never = never_opened_download(store, row.path, cutoff_ms);
        if (!never) return fail(never.error());
        if (*never) never_opened_.insert(row.path);
      }
    }
    return {};
  }

  // Without the store: the content of every candidate the cache did not know.
  void hash_uncached() {
    for (auto& [size, group] : by_size_)
      for (HashCandidate& c : group) {
        if (c.hash || c.unreadable) continue;
        // A file that cannot be read keeps an empty hash and drops out of the comparison without
        // an error.
        if (auto hash = file_sha256(path_from_text(c.row->path))) {
          c.hash = std::move(*hash);
          c.learnt = true;
        }
      }
  }

  // The last turn with the store: the hashes learnt, kept for the next time.
  Result<void> cache_hashes(Store& store) {
    for (const auto& [size, group] : by_size_)
      for (const HashCandidate& c : group) {
        // Hashes that came from the cache are not written again. A learnt one is always present,
        // so it can be dereferenced below.
        if (!c.learnt) continue;
        auto kept =
            cache_content_hash(store, c.row->path, static_cast<std::uint64_t>(size), c.mtime, *c.hash);
        if (!kept) return kept;
      }
    return {};
  }

  // Gives 0 for a file never opened and for any failure alike; add_videos then goes by the
  // modification time alone. The stored milliseconds are divided to match it in seconds.
  static std::int64_t last_opened_secs(Store& store, const std::string& path) {
    auto stmt = store.conn().prepare_cached(
        "SELECT coalesce(max(ts_start), 0) / 1000 FROM events WHERE file_path = ?1 AND event = "
        "'opened'");
    if (!stmt) return 0;
    if (!(*stmt)->bind(1, path)) return 0;
    auto row = (*stmt)->step();
    if (!row || !*row) return 0;
    return (*stmt)->int64(0);
  }

  // Whether the download was made before the cutoff and never opened since.
  static Result<bool> never_opened_download(Store& store, const std::string& path,
                                            std::int64_t cutoff_ms) {
    // Stays empty when the path has no download event, because min over no rows is NULL.
    std::optional<std::int64_t> downloaded;
    {
      // The unary plus keeps SQLite on the file_path index: the (source, ts_start) index
      // looks cheaper for min(ts_start) but walks every download of the memory.
      auto stmt = store.conn().prepare_cached(
          "SELECT min(ts_start) FROM events WHERE file_path = ?1 AND +source = 'download'");
      if (!stmt) return fail("could not read a download's history", stmt.error());
      if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
      auto more = (*stmt)->step();
      if (!more) return fail("could not read a download's history", more.error());
      if (*more && !(*stmt)->is_null(0)) downloaded = (*stmt)->int64(0);
    }
    // A file merely lying in the folder without a recorded download is left out, as is one first
    // downloaded at the cutoff or later.
    if (!downloaded || *downloaded >= cutoff_ms) return false;
    // The query has no time limit, so one recorded opening at any time is enough to say no.
    auto stmt = store.conn().prepare_cached(
        "SELECT EXISTS(SELECT 1 FROM events WHERE file_path = ?1 AND event = 'opened')");
    if (!stmt) return fail("could not read a download's history", stmt.error());
    if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
    auto more = (*stmt)->step();
    if (!more) return fail("could not read a download's history", more.error());
    return !(*more && (*stmt)->int64(0) != 0);
  }

  // Turns proposals into suggestions after the store turns are over. The name is made free within
  // the file's own folder, and a proposal is dropped when no free name is found or when it equals
  // the present one.
  void add_renames() {
    for (Proposal& p : proposals_) {
      const TidyRow& row = *p.row;
      auto free_name = unique_name_in(parent_of(row.path), p.name.name);
      if (!free_name || *free_name == row.name) continue;
      if (hidden("rename:", row.path)) continue;
      out_.renames.push_back(RenameSuggestion{row.path, row.event_id, row.name, *free_name,
                                              std::move(p.name.found), p.name.confidence});
    }
  }

  // Shows the newest files of a group, whatever order the paths come in. Paths without a kept row
  // are skipped, so fewer than three may come back.
  std::vector<GroupThumb> thumbs_of(const std::vector<std::string>& files) {
    std::vector<const TidyRow*> members;
    for (const auto& path : files)
      if (auto it = by_path_.find(path); it != by_path_.end()) members.push_back(it->second);
    std::ranges::stable_sort(
        members, [](const TidyRow* a, const TidyRow* b) { return a->mtime > b->mtime; });
    std::vector<GroupThumb> thumbs;
    for (size_t i = 0; i < members.size() && i < kThumbs; ++i)
      thumbs.push_back(GroupThumb{members[i]->event_id, members[i]->path});
    return thumbs;
  }

  void add_project_groups() {
    struct Thread {
      std::string title;
      std::vector<std::string> paths;
    };
    // Ordered by thread id, so groups come out in that order and not in the order of the links. A
    // file linked to two threads goes to the lower id, if that thread gets a group.
    std::map<std::int64_t, Thread> threads;
    for (ProjectLink& link : links_) {
      if (!by_path_.contains(link.path)) continue;
      auto [it, added] = threads.try_emplace(link.thread_id);
      // The title is moved from the first link of the thread; later links bring the same one.
      if (added) it->second.title = std::move(link.title);
      it->second.paths.push_back(std::move(link.path));
    }

    for (auto& [id, thread] : threads) {
      // The folder uses the title made fit for a file name, while the text shown to the user keeps
      // the title as it is.
      const std::string folder = safe_file_name(thread.title);
      const fs::path dest = *scope_.documents / folder;
      std::vector<std::string> files;
      for (const auto& path : thread.paths)
        if (parent_differs(path, dest) && !group_claimed_.contains(path)) files.push_back(path);
      const std::string key = std::to_string(id);
      // With 7 linked files, of which 2 are already in the folder and 1 is claimed, 4 remain and
      // no group is made. Claims follow only after this test, so the files of a thread that is too
      // small stay available to other groups.
      if (files.size() < kGroupMinimum || hidden("group:project:", key)) continue;
      for (const auto& path : files) group_claimed_.insert(path);
      TidyGroup group;
      group.id = "project:" + key;
      group.title = std::to_string(files.size()) + " files from “" + thread.title + "”";
      group.description = "From one project";
      group.count = files.size();
      group.dest_label = "Documents › " + folder;
      group.dest_dir = path_text(dest);
      group.thumbs = thumbs_of(files);
      group.files = std::move(files);
      out_.groups.push_back(std::move(group));
    }
  }

  // Collects the files of one category that no project has claimed. Must run with a documents
  // folder set and after add_project_groups.
  void add_type_group(FileCategory category, std::string_view folder, std::string_view title) {
    const fs::path dest = *scope_.documents / folder;
    std::vector<std::string> files;
    for (const TidyRow& row : rows_)
      if (row.category == category && !group_claimed_.contains(row.path) &&
          parent_differs(row.path, dest))
        files.push_back(row.path);
    const std::string key(to_string(category));
    if (files.size() < kGroupMinimum || hidden("group:type:", key)) return;

    std::vector<std::string> folders;
    for (const auto& path : files) {
      // Only the last part of the folder's path is used, so two different folders called "Scans"
      // are described as one.
      std::string parent_name = file_name_text(path_from_text(path).parent_path());
      if (!parent_name.empty()) folders.push_back(std::move(parent_name));
    }
    // Sorting brings equal names together, which std::unique needs to remove all repeats. Desktop,
    // Downloads, Desktop becomes "spread across Desktop and Downloads".
    std::ranges::sort(folders);
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::string description = "in one folder";
    if (folders.size() > 1) {
      description = "spread across ";
      for (size_t i = 0; i < folders.size(); ++i)
        description += (i == 0 ? "" : " and ") + folders[i];
    }

    for (const auto& path : files) group_claimed_.insert(path);
    TidyGroup group;
    group.id = "type:" + key;
    group.title = std::to_string(files.size()) + " " + to_lower(title);
    group.description = std::move(description);
    group.count = files.size();
    group.dest_label = "Documents › " + std::string(folder);
    group.dest_dir = path_text(dest);
    group.thumbs = thumbs_of(files);
    group.files = std::move(files);
    out_.groups.push_back(std::move(group));
  }

  bool under_documents(const std::string& path) const {
    return scope_.documents && at_or_inside(path_from_text(path), *scope_.documents);
  }

  void add_identical() {
    for (const auto& [size, group] : by_size_) {
      // Equal size only made these files candidates; an equal hash makes them copies. Files
      // without a hash are left out.
      std::map<std::string, std::vector<const TidyRow*>> by_hash;
      for (const HashCandidate& c : group)
        if (c.hash) by_hash[*c.hash].push_back(c.row);
      for (const auto& [hash, copies] : by_hash) {
        if (copies.size() < 2) continue;
        // Picks the copy to keep. The pair puts a place under the documents folder before the
        // time, so a copy there from time 100 beats one in downloads from time 200. Otherwise the
        // newest wins, and on a full tie the later one in the list.
        const TidyRow* keeper = copies.front();
        for (const TidyRow* copy : copies) {
          auto rank = [&](const TidyRow* r) {
            return std::pair(under_documents(r->path), r->mtime);
          };
          if (rank(copy) >= rank(keeper)) keeper = copy;
        }
        for (const TidyRow* copy : copies) {
          if (copy == keeper) continue;
          identical_.push_back(SpaceItem{copy->path, copy->name, static_cast<std::uint64_t>(size),
                                         "Same as " + keeper->name});
          // The keeper is not claimed, so it can still show up in a later list for a reason of its
          // own.
          space_claimed_.insert(copy->path);
        }
      }
    }
  }

  void add_installers() {
    std::vector<std::string> app_keys;
    for (const auto& name : installed_apps_) {
      std::string key = app_name_key(name);
      // Keys under three bytes are ignored here, and for the setup files below, so that very short
      // names take no part in the matching.
      if (key.size() >= 3) app_keys.push_back(std::move(key));
    }
    std::ranges::sort(app_keys);
    app_keys.erase(std::unique(app_keys.begin(), app_keys.end()), app_keys.end());
    // 7 × 86,400 = 604,800 seconds back. A setup file must be older than that, which leaves recent
    // downloads alone.
    const std::int64_t cutoff = now_secs_ - kInstallerAgeDays * kDay;
    // The setup files of macOS and Windows, and the packages of Linux.
    static constexpr std::string_view kInstallerExts[] = {"dmg", "pkg", "exe", "msi", "deb", "rpm"};
    std::vector<std::string> claimed;
    for (const TidyRow& row : rows_) {
      const std::string ext = lower_ascii(row.ext);
      if (std::ranges::find(kInstallerExts, ext) == std::end(kInstallerExts)) continue;
      if (row.mtime >= cutoff || space_claimed_.contains(row.path)) continue;
      const std::string key = app_name_key(file_stem_of(row.name));
      if (key.size() < 3) continue;
      if (!std::ranges::any_of(app_keys,
                               [&](const std::string& k) { return app_keys_match(key, k); }))
        continue;
      installers_.push_back(
          SpaceItem{row.path, row.name, size_of(row), "The app is already installed"});
      claimed.push_back(row.path);
    }
    // Claimed after the loop, so the rows of this list are tested only against the lists before
    // it.
    for (auto& path : claimed) space_claimed_.insert(std::move(path));
  }

  void add_videos() {
    // 183 × 86,400 = 15,811,200 seconds back.
    const std::int64_t cutoff = now_secs_ - kVideoUnusedDays * kDay;
    std::vector<std::string> claimed;
    for (const TidyRow& row : rows_) {
      if (!large_video(row) || space_claimed_.contains(row.path)) continue;
      // The later of change and opening counts as the last use, so a video copied last week is not
      // offered even if it was never opened. read_for_rows made an entry for every large video
      // with this same test, so the lookup finds one.
      const std::int64_t last_use = std::max(row.mtime, last_opened_[row.path]);
      if (last_use >= cutoff) continue;
      videos_.push_back(
          SpaceItem{row.path, row.name, size_of(row), "Not opened for over 6 months"});
      claimed.push_back(row.path);
    }
    for (auto& path : claimed) space_claimed_.insert(std::move(path));
  }

  // The last of the space lists, so it checks claims but adds none. It stays empty without a
  // downloads folder, because never_opened_ is then not filled.
  void add_unopened() {
    for (const TidyRow& row : rows_) {
      if (space_claimed_.contains(row.path) || !never_opened_.contains(row.path)) continue;
      unopened_.push_back(
          SpaceItem{row.path, row.name, size_of(row), "Never opened since you downloaded it"});
    }
  }

  // Does not look at claims, so a sensitive file can also be in a group or a space list. With no
  // suggestion folders nothing is listed.
  void add_safe() {
    for (const TidyRow& row : rows_) {
      if (!row.sensitive) continue;
      bool in_folder = std::ranges::any_of(scope_.suggestion_folders, [&](const fs::path& folder) {
        return at_or_inside(row.path, folder);
      });
      if (!in_folder || hidden("safe:", row.path)) continue;
      out_.safe.push_back(SafeItem{row.path, row.name, *row.sensitive, row.event_id});
    }
  }

  // Puts the largest items first and adds up their sizes. The number of items is taken before the
  // list is moved into the group.
  static SpaceGroup space_group(std::string key, std::string title, std::vector<SpaceItem> items) {
    std::ranges::stable_sort(
        items, [](const SpaceItem& a, const SpaceItem& b) { return a.size > b.size; });
    SpaceGroup group{std::move(key), std::move(title), 0, items.size(), {}};
    for (const auto& item : items) group.bytes += item.size;
    group.items = std::move(items);
    return group;
  }

  const WithStore& with_store_;
  const TidyScope& scope_;
  const std::int64_t now_secs_;
  const std::int64_t now_ms_;
  const TidyChecker checker_;
  std::span<const std::string> installed_apps_;

  std::vector<TidyRow> read_;  // the newest files, as the store lists them
  std::unordered_set<std::string> hidden_;
  std::vector<ProjectLink> links_;
  std::vector<TidyRow> rows_;  // kept rows, newest first; never resized after keeping
  std::unordered_map<std::string, const TidyRow*> by_path_;
  std::map<std::int64_t, std::vector<HashCandidate>> by_size_;  // sizes shared by two or more
  std::vector<Proposal> proposals_;
  std::unordered_map<std::string, std::int64_t> last_opened_;
  std::unordered_set<std::string> never_opened_;
  // Separate from the claims of the space lists: a file may be offered for a move and for freeing
  // space, but only once for each.
  std::unordered_set<std::string> group_claimed_;
  std::unordered_set<std::string> space_claimed_;
  std::vector<SpaceItem> identical_, installers_, videos_, unopened_;
  TidySuggestions out_;
};

OrderedJson strings(const std::vector<std::string>& list) {
  OrderedJson array = OrderedJson::array();
  for (const auto& s : list) array.push_back(s);
  return array;
}

}  // namespace

// The stored key is the kind, a colon and the key. Kind "group" with key "project:12", a group's
// id, gives "group:project:12", exactly what add_project_groups looks up. Hiding the same
// suggestion twice is no error.
Result<void> hide_tidy_suggestion(Store& store, std::string_view kind, std::string_view key) {
  auto stored =
      store.conn().execute("INSERT OR REPLACE INTO tidy_hidden (key, kind) VALUES (?1, ?2)",
                           std::string(kind) + ":" + std::string(key), std::string(kind));
  if (!stored) return fail(stored.error());
  return {};
}

// Expects the full key with its kind in front. Any failure answers no, so a suggestion is shown
// rather than lost.
bool is_tidy_hidden(Store& store, std::string_view key) {
  auto stmt = store.conn().prepare_cached("SELECT 1 FROM tidy_hidden WHERE key = ?1");
  if (!stmt) return false;
  if (!(*stmt)->bind(1, key)) return false;
  auto row = (*stmt)->step();
  return row && *row;
}

// The builder lives only for this call, so the references it keeps to the arguments stay valid.
Result<TidySuggestions> build_tidy_suggestions(const WithStore& with_store,
                                               const TidyScope& scope, DateTime now,
                                               const FileGuards& guards,
                                               std::span<const std::string> installed_apps) {
  return Builder(with_store, scope, now, guards, installed_apps).run();
}

// For callers that already have the store. The callback simply runs the work on it, so the caller
// holds the store throughout, even while files are hashed.
Result<TidySuggestions> build_tidy_suggestions(Store& store, const TidyScope& scope, DateTime now,
                                               const FileGuards& guards,
                                               std::span<const std::string> installed_apps) {
  const WithStore with_store = [&store](const std::function<void(Store&)>& work) { work(store); };
  return build_tidy_suggestions(with_store, scope, now, guards, installed_apps);
}

OrderedJson to_json(const TidySuggestions& s) {
  OrderedJson renames = OrderedJson::array();
  for (const auto& r : s.renames) {
    OrderedJson j = OrderedJson::object();
    j["path"] = r.path;
    j["event_id"] = r.event_id;
    j["old_name"] = r.old_name;
    j["new_name"] = r.new_name;
    j["found"] = strings(r.found);
    // The confidence is a float, and 0.82f widened directly to double is about 0.81999999285, so
    // it is converted first instead of being written as it is.
    j["confidence"] = shortest_double(r.confidence);
    renames.push_back(std::move(j));
  }
  OrderedJson groups = OrderedJson::array();
  for (const auto& g : s.groups) {
    OrderedJson thumbs = OrderedJson::array();
    for (const auto& t : g.thumbs) {
      OrderedJson thumb = OrderedJson::object();
      thumb["event_id"] = t.event_id;
      thumb["path"] = t.path;
      thumbs.push_back(std::move(thumb));
    }
    OrderedJson j = OrderedJson::object();
    j["id"] = g.id;
    j["title"] = g.title;
    j["description"] = g.description;
    j["count"] = g.count;
    j["dest_label"] = g.dest_label;
    j["dest_dir"] = g.dest_dir;
    j["files"] = strings(g.files);
    j["thumbs"] = std::move(thumbs);
    groups.push_back(std::move(j));
  }
  // Empty space lists are written too, with a count of 0 and an empty array.
  OrderedJson space = OrderedJson::array();
  for (const auto& g : s.space) {
    OrderedJson items = OrderedJson::array();
    for (const auto& item : g.items) {
      OrderedJson i = OrderedJson::object();
      i["path"] = item.path;
      i["name"] = item.name;
      i["size"] = item.size;
      i["why"] = item.why;
      items.push_back(std::move(i));
    }
    OrderedJson j = OrderedJson::object();
    j["key"] = g.key;
    j["title"] = g.title;
    j["bytes"] = g.bytes;
    j["count"] = g.count;
    j["items"] = std::move(items);
    space.push_back(std::move(j));
  }
  OrderedJson safe = OrderedJson::array();
  for (const auto& item : s.safe) {
    OrderedJson j = OrderedJson::object();
    j["path"] = item.path;
    j["name"] = item.name;
    j["label"] = item.label;
    j["event_id"] = item.event_id;
    safe.push_back(std::move(j));
  }
  OrderedJson json = OrderedJson::object();
  json["renames"] = std::move(renames);
  json["groups"] = std::move(groups);
  json["space"] = std::move(space);
  json["safe"] = std::move(safe);
  // Taken from the builder, not from the arrays: the sensitive files count as one and empty space
  // lists as none, so adding up the lengths would give another number.
  json["count"] = s.count;
  json["space_bytes"] = s.space_bytes;
  return json;
}

}  // namespace vellumark
