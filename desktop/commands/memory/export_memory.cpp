/*
 * Builds the JSON text by hand in one growing string and drains it to disk in blocks, so the
 * export never exists as one JSON tree in memory. write_export drives it: it takes the export
 * lock, clears leftovers, opens a PartialFile, appends the events page by page, then the threads,
 * and commits. The engine is locked only in short scopes that end before formatting or disk writes
 * begin. Members and the append functions all write to the string owned by the PartialFile, and
 * none of them sorts: keys come out in the order the code asks for them.
 */
#include "desktop/commands/memory/export_memory.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/json.h"
#include "core/base/path_text.h"
#include "core/base/unicode.h"
#include "core/store/event_listings.h"
#include "core/store/thread_reads.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/default_folders.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// A threshold, not a cap: it is checked after each whole event or thread, so the buffer can pass
// it by the size of one item.
constexpr std::size_t kFlushBytes = 1 << 20;
// Spans the end of the target's own name (".json") and the ".partial-" that PartialFile::create
// adds. A change to either must be made here too, or leftovers are no longer recognised.
constexpr std::string_view kPartialMark = ".json.partial-";

// "<the system's text> (os error N)".
std::string os_error_text(int error) {
  char buffer[256];
  // This is the variant that returns a pointer, which may name a fixed string and leave `buffer`
  // untouched, so the result is used and not the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

void indent_to(std::string& out, int indent) {
  out.append(static_cast<std::size_t>(indent), ' ');
}

// A JSON string as the document's writer escapes it; text that is not UTF-8 is written with
// its bad sequences replaced.
void append_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
    return;
  }
  append_json_string(out, to_valid_utf8(text));
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_string(out, *text);
  else
    out += "null";
}

// The members of one object, written one per line at a fixed indent.
class Members {
 public:
  // The opening brace goes where the text ends; `indent` is that of the line it is on.
  Members(std::string& out, int indent) : out_(out), indent_(indent) { out_ += '{'; }
  // Starts the member `key` and leaves the place for its value.
  std::string& key(std::string_view key) {
    // The separator goes before a member, not after it, so the last one has no trailing comma.
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent_to(out_, indent_ + 2);
    append_string(out_, key);
    out_ += ": ";
    // This is the whole output string, not a slot: exactly one value must be appended before the
    // next key or close().
    return out_;
  }
  // Has to be called by hand, as there is no destructor to do it. An object without members closes
  // on the same line, as {}.
  void close() {
    if (first_) {
      out_ += '}';
      return;
    }
    out_ += '\n';
    indent_to(out_, indent_);
    out_ += '}';
  }

 private:
  std::string& out_;
  int indent_;
  bool first_ = true;
};

// An array of values as a member's value at `indent` (the indent of its key).
template <class T, class Write>
void append_array(std::string& out, const std::vector<T>& items, int indent, Write write) {
  // The JSON library also writes an empty array as [] when indenting, and the export is meant to
  // match it byte for byte.
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    indent_to(out, indent + 2);
    write(items[i]);
  }
  out += '\n';
  indent_to(out, indent);
  out += ']';
}

void append_texts(std::string& out, const std::vector<std::string>& texts, int indent) {
  append_array(out, texts, indent, [&](const std::string& t) { append_string(out, t); });
}

// A value copied as the JSON library writes it indented, moved in to `indent`.
void append_value(std::string& out, const Json& value, int indent) {
  // The replace handler keeps dump from throwing on text that is not UTF-8. Line feeds inside
  // strings come out escaped, so each '\n' in `text` is layout and can be followed by the extra
  // indent.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  for (char c : text) {
    out += c;
    if (c == '\n') indent_to(out, indent);
  }
}

std::string rfc3339(DateTime t) {
  return format_rfc3339(t);
}

// The file being written: created private under a hidden name beside its final place, and
// renamed there only when complete. Unless committed, it is removed when it ends.
class PartialFile {
 public:
  static Result<PartialFile> create(const fs::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path partial =
          target.parent_path() / ("." + target.filename().string() + ".partial-" +
                                  std::to_string(random() % 1'000'000'000));
      // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so nothing already
      // there is opened or truncated.
      const int fd =
          ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return PartialFile(fd, partial, target);
      // Only a taken name is worth another random number; an error such as a missing folder would
      // come back on each attempt.
      if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
  }

  PartialFile(PartialFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        partial_(std::move(other.partial_)),
        target_(std::move(other.target_)),
        buffer_(std::move(other.buffer_)) {
    // A moved-from path has no promised value, so it is emptied here; otherwise the old object's
    // destructor could unlink the file the new one is writing.
    other.partial_.clear();
  }
  PartialFile(const PartialFile&) = delete;
  // After a successful commit both members are already given up and this does nothing. On an early
  // return it closes and removes the partial file.
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!partial_.empty()) ::unlink(partial_.c_str());
  }

  // Where the document is built; written out as it grows.
  std::string& buffer() { return buffer_; }

  Result<void> flush_if_full() {
    if (buffer_.size() < kFlushBytes) return {};
    return flush();
  }

  Result<void> commit() {
    if (auto r = flush(); !r) return r;
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    if (::fsync(fd_) != 0) return fail(os_error_text(errno));
    // Given up before close, so that a failing close is not followed by a second one in the
    // destructor, when the number may already belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(os_error_text(errno));
    // Both names are in one folder, so this replaces an earlier export in a single step: a reader
    // sees the old file or the new one.
    if (::rename(partial_.c_str(), target_.c_str()) != 0) return fail(os_error_text(errno));
    partial_.clear();
    return {};
  }

 private:
  PartialFile(int fd, fs::path partial, fs::path target)
      : fd_(fd), partial_(std::move(partial)), target_(std::move(target)) {
    buffer_.reserve(kFlushBytes * 2);
  }

  Result<void> flush() {
    std::size_t at = 0;
    // write may take less than it was given: if 600,000 of 1,000,000 bytes go out, the next turn
    // starts at 600,000.
    while (at < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      at += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return {};
  }

  int fd_ = -1;
  fs::path partial_;
  fs::path target_;
  std::string buffer_;
};

// Removes what an export that was killed half-way left in `folder`: hidden partial files of
// this program, regular files of this user only (never a link, nor what a link names).
void remove_stale_partials(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Cleaning up is no reason to fail; a folder that cannot be read is reported when the partial
  // file is created in it.
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    // Matches ".Vellumark export 2025-03-03 0905.json.partial-123". A finished export lacks the
    // leading dot and is kept.
    if (!name.starts_with(".Vellumark export ") || name.find(kPartialMark) == std::string::npos)
      continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    ::unlink(entry.path().c_str());
  }
}

// Exports run one at a time, so a partial file in the folder is never one being written.
std::mutex& export_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string export_file_name(DateTime now, std::chrono::seconds offset) {
  // Adding the offset turns the UTC instant into local wall-clock time: 08:05:30.5 with one hour
  // becomes 09:05:30.5, and flooring to minutes gives "0905". Exports within one local minute
  // therefore share a name.
  const DateTime local = now + offset;
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const Date date{day};
  const auto time = std::chrono::hh_mm_ss(std::chrono::floor<std::chrono::minutes>(local - day));
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d%02d", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()));
  return "Vellumark export " + format_date(date) + " " + hhmm + ".json";
}

// A new member must be put at its sorted place. Absent values are written as null, not left out,
// so each event has the same keys.
void append_export_event(std::string& out, const Event& e, int indent) {
  Members m(out, indent);
  append_text_or_null(m.key("application_key"), e.application_key);
  append_text_or_null(m.key("application_name"), e.application_name);
  append_string(m.key("event_type"), to_string(e.event_type));
  append_text_or_null(m.key("extracted_text"), e.extracted_text);
  append_text_or_null(m.key("file_path"), e.file_path);
  m.key("id") += std::to_string(e.id);
  if (e.metadata)
    append_value(m.key("metadata"), *e.metadata, indent + 2);
  else
    m.key("metadata") += "null";
  append_string(m.key("platform"), to_string(e.platform));
  append_text_or_null(m.key("screenshot_reference"), e.screenshot_reference);
  m.key("sensitivity_flags") += std::to_string(e.sensitivity_flags);
  append_string(m.key("source_type"), to_string(e.source_type));
  if (e.timestamp_end)
    append_string(m.key("timestamp_end"), rfc3339(*e.timestamp_end));
  else
    m.key("timestamp_end") += "null";
  append_string(m.key("timestamp_start"), rfc3339(e.timestamp_start));
  append_text_or_null(m.key("url"), e.url);
  append_text_or_null(m.key("window_title"), e.window_title);
  m.close();
}

void append_export_thread(std::string& out, const ActivityThread& t, int indent) {
  // With `indent` 4 the thread's keys stand at 6, which is also what the nested arrays and the
  // summary need as their own base.
  const int inner = indent + 2;
  Members m(out, indent);
  append_texts(m.key("apps"), t.apps, inner);
  // The float widened as it is, unlike the replies to the pages.
  m.key("confidence") += Json(static_cast<double>(t.confidence)).dump();
  append_texts(m.key("domains"), t.domains, inner);
  append_string(m.key("end_time"), rfc3339(t.end_time));
  append_array(m.key("event_ids"), t.event_ids, inner,
               [&](std::int64_t id) { out += std::to_string(id); });
  m.key("id") += std::to_string(t.id);
  append_texts(m.key("keywords"), t.keywords, inner);
  append_string(m.key("start_time"), rfc3339(t.start_time));
  {
    const ThreadSummary& c = t.summary;
    // Writes to the same string as `m`, so it must be closed before `m` starts its next key.
    Members s(m.key("summary"), inner);
    s.key("active_minutes") += std::to_string(c.active_minutes);
    s.key("app_switches") += std::to_string(c.app_switches);
    s.key("documents") += std::to_string(c.documents);
    s.key("downloads") += std::to_string(c.downloads);
    s.key("files_modified") += std::to_string(c.files_modified);
    append_string(s.key("kind"), c.kind);
    s.key("screenshots") += std::to_string(c.screenshots);
    s.key("searches") += std::to_string(c.searches);
    s.key("web_pages") += std::to_string(c.web_pages);
    s.close();
  }
  append_string(m.key("title"), t.title);
  m.close();
}

Result<fs::path> write_export(GuardedEngine& engine, const fs::path& folder, DateTime now,
                              std::chrono::seconds offset, std::chrono::nanoseconds hold_budget) {
  std::lock_guard one_at_a_time(export_mutex());
  remove_stale_partials(folder);
  const fs::path target = folder / export_file_name(now, offset);
  // Created before the engine is touched, so an unusable folder fails at once. Each early return
  // below destroys it and so removes the partial file.
  auto file = PartialFile::create(target);
  if (!file) return fail(file.error());
  // Stays valid through the flushes, which empty the string but do not replace it.
  std::string& out = file->buffer();

  out += "{\n  \"events\": [";
  const std::int64_t end_ms = to_ms(now + std::chrono::hours(24));
  EventPageCursor cursor;
  // Kept across pages, so a comma also joins the last event of one page to the first of the next.
  bool any = false;
  for (;;) {
    EventsPage page;
    {
      auto e = engine.lock();
      auto read = events_page_after(e->store(), end_ms, cursor, kExportEventPage, hold_budget);
      if (!read) return fail(read.error());
      page = std::move(*read);
    }
    for (const Event& event : page.events) {
      out += any ? ",\n    " : "\n    ";
      any = true;
      append_export_event(out, event, 4);
      if (auto r = file->flush_if_full(); !r) return fail(r.error());
    }
    // Must come before the cursor is set: a last page may be empty, and back() needs an event.
    if (page.last) break;
    // The id settles ties: with the start time alone, events sharing a millisecond across a page's
    // end would be skipped or repeated.
    cursor = {to_ms(page.events.back().timestamp_start), page.events.back().id};
  }
  out += any ? "\n  ]" : "]";

  out += ",\n  \"exported_at\": ";
  append_string(out, rfc3339(now));
  out += ",\n  \"threads\": [";
  // The ids are fixed under one hold and the threads then read by id, so a thread whose end moves
  // meanwhile is neither missed nor written twice.
  std::vector<std::int64_t> thread_ids;
  {
    auto e = engine.lock();
    auto read = thread_ids_by_end(e->store(), kExportMaxThreads);
    if (!read) return fail(read.error());
    thread_ids = std::move(*read);
  }
  // Counts threads written, not ids asked for, so the commas stay right if a page returns fewer.
  std::size_t written = 0;
  for (std::size_t first = 0; first < thread_ids.size(); first += kExportThreadPage) {
    // The last page is cut to what remains: of 53 ids, the second page starts at 50 and takes 3.
    const auto ids = std::span<const std::int64_t>(thread_ids)
                         .subspan(first, std::min(kExportThreadPage, thread_ids.size() - first));
    std::vector<ActivityThread> page;
    {
      auto e = engine.lock();
      auto read = threads_by_ids(e->store(), ids);
      if (!read) return fail(read.error());
      page = std::move(*read);
    }
    for (const ActivityThread& thread : page) {
      out += written > 0 ? ",\n    " : "\n    ";
      ++written;
      append_export_thread(out, thread, 4);
      if (auto r = file->flush_if_full(); !r) return fail(r.error());
    }
  }
  out += written > 0 ? "\n  ]" : "]";
  out += "\n}";
  if (auto r = file->commit(); !r) return fail(r.error());
  return target;
}

fs::path export_folder(const AppHandle& app) {
  if (app.platform->folders)
    if (auto downloads = app.platform->folders->default_folders().downloads) return *downloads;
  return fs::path(g_get_tmp_dir());
}

Result<std::string> export_memory(AppState& state, const AppHandle& app) {
  Clock& clock = *app.platform->clock;
  // Read once, so the file's name, the cutoff for future events and "exported_at" agree on one
  // moment.
  const DateTime now = clock.now_utc();
  auto written = write_export(*state.engine, export_folder(app), now, clock.offset_at(now));
  if (!written) return fail(written.error());
  return path_text(*written);
}

void add_export_command(CommandTable& table) {
  table.add(command("export_memory", Mode::immediate, &export_memory));
}

}  // namespace vellumark::app
