#pragma once
// What callers need of single events' rows without reading whole events: an event's text,
// what its picture needs, whether a page visit is recorded, the recorded files' paths.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// Whether a page visit of `url` (as recorded: cleaned) starting at `ts_ms` is recorded.
Result<bool> page_visit_recorded(Store& store, std::string_view url, std::int64_t ts_ms);

// Every distinct path of the events of files, downloads, screenshots and documents.
Result<std::set<std::string>> recorded_file_paths(Store& store);

// What showing or reading an event's picture needs of its row; the metadata as the JSON text
// it is stored as, for a caller that reads it more strictly than Event does.
struct EventPicture {
  std::optional<std::string> screenshot;
  std::optional<std::string> file_path;
  std::optional<std::string> metadata;
};
// None when there is no such event.
Result<std::optional<EventPicture>> event_picture(Store& store, std::int64_t id);

// The extracted text of one event; none when there is no such event or no text.
Result<std::optional<std::string>> event_text(Store& store, std::int64_t id);

}  // namespace vellumark
