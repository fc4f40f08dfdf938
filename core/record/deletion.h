#pragma once
// Forgetting: deleting events with everything that hangs on them, erasing the whole memory,
// compacting the database, and the one write that merges details into an event's metadata.
//
// Every deletion runs in one transaction, takes the deleted events out of the store's bit
// index once it commits (an index that was never loaded stays unloaded), and removes the files
// named by the deleted rows (thumbnails, screenshots inside the artifacts folder) only after the
// commit, so a failed deletion never removes a file whose event survives. Removing a file never
// fails an operation, and never follows a link out of the artifacts folder (see
// remove_artifacts). Callers hold the engine's mutex.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/sqlite.h"
#include "core/store/event.h"

namespace vellumark {

class Store;

// Ids go to SQLite in chunks of at most this many per statement.
inline constexpr size_t kDeleteChunk = 500;

// Which events a deletion takes: every restriction given must hold, and none given takes
// every event.
struct EventCriteria {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> up_to_id;   // ids at most this
  std::optional<std::int64_t> thread_id;  // the events of one thread
  std::optional<SourceType> source;
  std::optional<std::string> app_key;
  // The events of a web domain, compared ignoring case, and of its subdomains.
  std::optional<std::string> domain;
  // Events that began in [started_from_ms, started_before_ms).
  std::optional<std::int64_t> started_from_ms;
  std::optional<std::int64_t> started_before_ms;
  // Retention's exception: notes seen in the notes list at or after started_before_ms are
  // spared (the notes collector stamps "listed_at" on every note still listed, so a note that
  // still exists is never lost to its old modification time).
  bool spare_listed_notes = false;
  // Every stored event of one note (notes application, note id). Metadata that is not JSON
  // belongs to no note.
  std::optional<std::pair<std::string, std::string>> note;
  // Past items (flag 8) recorded more than once for a path: every one but the first with
  // text (the first by id when none has text).
  bool repeated_past_items = false;

  // The condition on `events`, without WHERE, appending one parameter per "?" to `params`.
  std::string to_sql(std::vector<SqlValue>& params) const;
};

// The criteria of retention with the cut-off in milliseconds: events that began before it,
// except notes listed since.
EventCriteria retention_criteria(std::int64_t cutoff_ms);

// Whether `path` lies inside `folder`, compared component by component after lexical
// normalisation. A path with any ".." component never does, so a stored path can never
// reach outside the folder it names.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Deletes the events matching `criteria`, with their vectors, thread
// links and found dates, then the file records and threads left without events. Runs inside
// the caller's open transaction and appends to `files` what to remove once it commits, and to
// `deleted` the ids of the events, which leave the bit index once it commits. Returns the
// number of events deleted.
Result<std::uint64_t> delete_events_in_transaction(Store& store, const EventCriteria& criteria,
                                                   std::vector<std::filesystem::path>& files,
                                                   std::vector<std::int64_t>& deleted);
// Removes the files among `files` that lie inside the data folder's artifacts folder, and
// only those: each is reached from that folder one component at a time without following
// a link, so a link planted in the artifacts folder (a linked "thumbs" folder, a link
// inside "clipboard") never leads a removal out of the data folder. A link at the end is
// removed itself, never its target; folders stay; paths with ".." or outside the artifacts
// folder are left alone. Failures are ignored.
void remove_artifacts(const std::filesystem::path& data_dir,
                      const std::vector<std::filesystem::path>& files);

// The store's `delete_where`: the above in its own transaction; after the commit the deleted
// events leave the bit index and their files are removed. A failure rolls everything back,
// except on a full disk: there the deletion runs with the data folder's reserve given back
// (core/store/space_reserve.h), and when it still does not fit, in pieces of a transaction
// each, so that what went stays gone if even one event does not fit.
Result<std::uint64_t> delete_where(Store& store, const EventCriteria& criteria);

// Deletes the events of one activity thread as delete_where does, then the thread's row even
// when it held no events; returns the number of events deleted.
Result<std::uint64_t> delete_thread_with_events(Store& store, std::int64_t thread_id);

// Deletes the stored events of one note.
Result<std::uint64_t> delete_note(Store& store, std::string_view notes_app,
                                  std::string_view note_id);

// Erases everything remembered: events, vectors, threads, file records and dates, search
// statistics, tidy history, the library's "lib:" keys and the learned quick-search picks;
// then the thumbnails, library thumbnails, copied pictures and the upgrade's safety copy of
// the database; then compacts. Settings, version bookkeeping and markers survive. A failure
// of the final compaction is returned although the data is already gone. On a full disk the
// events go first, as delete_where does, and the store shrinks by them before the rest.
Result<void> delete_all(Store& store);

// A truncating WAL checkpoint, FTS5 optimize, another checkpoint, VACUUM and a last
// checkpoint, with the data folder's reserve given back. On a full disk, where the optimize
// and VACUUM (both write anew what they compact) find no room, the full-text index merges and
// the file sheds its free pages in small steps instead.
Result<void> optimize(Store& store);

// Copies the members of `patch` (when it is an object) into the event's stored metadata
// object (an empty one when there is none or it is unreadable) and writes it back, with the
// pages the host tables keep of it, all or nothing. An id without an event changes nothing
// and is no failure.
Result<void> merge_event_metadata(Store& store, std::int64_t event_id, const Json& patch);

}  // namespace vellumark
