#pragma once
// The library pass: fills and refreshes the `file_info` rows from the events table and
// stores the due, renewal and expiry dates found in the texts of files, pages and notes.
//
// It reads no file contents: a file's text is the text that capture, extraction or text
// recognition stored on its events; only the size and modification time come from the file
// system. One call does one bounded batch; the library worker calls it again and again, with
// pauses, until it reports nothing handled.
//
// Runs on the caller's thread and writes the batch in one transaction (nested in the
// caller's when one is open). It never fails: a file that cannot be described costs one
// warning and gets a placeholder row (so it is not retried for ever), and a failed list
// statement ends that part of the pass, to be tried again by the next one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

class Store;

// One batch. `batch` bounds the files (new paths first, then rows without text whose file
// has gained text) and, separately, the page and note events looked at for dates.
// `sensitive_folders` are the Downloads and Desktop folders that are present: only files
// inside them are tested for sensitive content. Returns the number of items handled: files
// plus page and note events; 0 means nothing was left to do. The caller holds the engine's
// mutex for the whole call.
std::size_t library_pass(Store& store, std::size_t batch,
                         std::span<const std::filesystem::path> sensitive_folders);

// Calls its argument once with the store, holding the engine's mutex for that call only.
using WithStore = std::function<void(const std::function<void(Store&)>& work)>;

// The same batch with the same outcome, taking the engine's mutex (through `with_store`)
// to read the batch's rows and to write what was made of them, a hundred paths and a
// hundred pages at a time (twice for a batch no larger), then for a few short steps of
// merging the paths' full-text index. The work in between (classifying, searching the texts
// for sensitive content and dates, reading the files' sizes and dates) holds nothing, so
// others wait for a short read or write instead of the whole batch. Rows that changed in
// between are read again and worked out anew before the writing.
std::size_t library_pass_in_steps(const WithStore& with_store, std::size_t batch,
                                  std::span<const std::filesystem::path> sensitive_folders);

// One row of the dates step's query ("SELECT id, url, title, text ...").
struct DatesRow {
  std::int64_t id = 0;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::string text;

  bool operator==(const DatesRow&) const = default;
};

// Steps `rows` once: the next row, none at the end, or a failure of the step or of a
// column that does not read as its type.
Result<std::optional<DatesRow>> next_dates_row(Statement& rows);

// The kv key holding the id of the last event whose text the dates step has looked at.
inline constexpr std::string_view kDatesMarkKey = "lib:dates_mark";

}  // namespace vellumark
