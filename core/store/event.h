#pragma once
// The record of one captured moment, and its mapping to and from a row of `events`.
//
// An Event is what capture stores, search finds and the threads group: a page visited, a
// file opened or saved, a download, a screenshot, copied text, a note, an application
// switch or a change of the system's state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"

namespace vellumark {

// Stored and sent as their names; the enumerators' order is their code.
enum class SourceType {
  browser,
  application,
  file,
  screenshot,
  download,
  document,
  clipboard,
  note,
  system
};
enum class EventType {
  opened,
  closed,
  visited,
  created,
  modified,
  renamed,
  moved,
  deleted,
  downloaded,
  captured,
  searched,
  switched,
  idle,
  active,
  locked,
  unlocked,
  sleep,
  wake,
  copied
};
enum class Platform { macos, windows, other };

std::string_view to_string(SourceType t);
std::string_view to_string(EventType t);
std::string_view to_string(Platform p);
// Exact, case-sensitive name lookups that never fail: an unknown name reads as `system`,
// `opened` and `other` respectively.
SourceType parse_source_type(std::string_view name);
EventType parse_event_type(std::string_view name);
Platform parse_platform(std::string_view name);

// Bits of `sensitivity_flags`, set only at recording and only ever added.
inline constexpr std::uint32_t kFlagTitleRedacted = 1;
inline constexpr std::uint32_t kFlagUrlCleaned = 2;
inline constexpr std::uint32_t kFlagScreenshotTextWithheld = 4;
inline constexpr std::uint32_t kFlagNote = 8;

// The 15 columns every query that reads whole events selects, in this order.
inline constexpr std::string_view kEventColumns =
    "id, ts_start, ts_end, source, event, platform, app_key, app_name, title, url, file_path, "
    "text, screenshot, metadata, flags";
// The same columns, each prefixed with `alias` and a dot ("e.id, e.ts_start, ...").
std::string event_columns(std::string_view alias);

struct Event {
  std::int64_t id = 0;
  DateTime timestamp_start{};
  std::optional<DateTime> timestamp_end;
  SourceType source_type = SourceType::system;
  EventType event_type = EventType::opened;
  Platform platform = Platform::other;
  std::optional<std::string> application_key;
  std::optional<std::string> application_name;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> file_path;
  std::optional<std::string> extracted_text;
  std::optional<std::string> screenshot_reference;
  std::optional<Json> metadata;  // an object when present
  std::uint32_t sensitivity_flags = 0;

  // Maps a row whose columns are kEventColumns, in order. A column of the wrong storage
  // class is a failure; metadata that is not JSON reads as none.
  static Result<Event> from_row(const Statement& row);

  // The last piece of the file path (or the screenshot path) after "/" or "\"; none when
  // there is no path or it ends with a separator.
  std::optional<std::string> file_name() const;
  // The lower-cased text after the last "." of file_name(); empty when the name ends with it.
  std::optional<std::string> file_ext() const;
  // The URL's host in lower case without a leading "www."; none without a parsable URL
  // with a host.
  std::optional<std::string> host() const;
  // Editor applications, code files and developer sites.
  bool is_coding() const;
};

// The JSON sent to the pages: the 15 fields in order, always all present.
OrderedJson to_json(const Event& event);
// Appends that JSON as compact text, byte for byte as to_json(event).dump() writes it, without
// building the value first: a reply of thousands of events spent more on the value's
// allocations than on reading the rows. False, with `out` as it was, when a text of the
// event is not valid UTF-8 (the value's own writer then names the fault).
bool append_event_json(std::string& out, const Event& event);
// The same for the event of `row` (whose columns are kEventColumns, in order), written
// straight from the row without making the Event, byte for byte as append_event_json of
// Event::from_row(row). A column of the wrong storage class is a failure, as there; false,
// with `out` as it was, where a text is not valid UTF-8.
Result<bool> append_event_row_json(std::string& out, const Statement& row);
// Reads that form back (for fixtures handed to tools and tests): `timestamp_start`,
// `source_type` and `event_type` are required, every other member may be left out or null
// and takes the Event's default; a name outside its list, a date-time that does not parse,
// metadata that is not an object or a member of the wrong type is an error naming it.
Result<Event> event_from_json(const Json& json);

// Whether an application key names a code editor, terminal or developer tool.
bool is_editor_app(std::string_view application_key);
// Whether text is extracted from documents of this (lower-case) extension.
bool can_extract_text(std::string_view extension);

}  // namespace vellumark
