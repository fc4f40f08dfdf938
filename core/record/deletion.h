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

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Compacts the store held by the caller: compact_in_steps (below) with every step run at once.
// Each step writes only the pages it merges or moves, so that it also runs on a full disk,
// where the full-text index's optimize and VACUUM (both write anew what they compact) found
// no room.
Result<void> optimize(Store& store);

// ---- In short holds ----
//
// On a large memory a deletion and above all the compaction after it take seconds to
// minutes; done under one hold of the engine's mutex they stopped every search, recording and
// page reply meanwhile. The forms below work in steps, each under a hold of at most about
// kHoldBudget, and let go in between.

// The store reached in short holds of the lock that guards it (the engine's mutex in the
// application): hold() runs `work` on the store and lets go when it returns.
class StoreHolds {
 public:
  virtual ~StoreHolds() = default;
  virtual Result<void> hold(const std::function<Result<void>(Store&)>& work) = 0;
  // True once the work should stop early (the application is quitting); asked between holds.
  virtual bool stopping() { return false; }
  // The clock by which the steps are sized to the time they take (a test's slow disk).
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  // Whether beside() can be used: the lock's users pass a gate (write_gate.h).
  virtual bool works_beside() { return false; }
  // Runs `write` outside the lock, on a connection of the caller's own, at a moment when no
  // user of the store's connection holds the lock or waits for it, and keeps them out until
  // it returns, so that none of them meets its write lock. False, with `write` not run, when
  // the work should stop meanwhile. Only where works_beside().
  virtual bool beside(const std::function<void()>& write) {
    write();
    return true;
  }
};

// The store held throughout by the caller: each hold runs at once.
class HeldStore final : public StoreHolds {
 public:
  explicit HeldStore(Store& store) : store_(store) {}
  Result<void> hold(const std::function<Result<void>(Store&)>& work) override {
    return work(store_);
  }

 private:
  Store& store_;
};

// How long one hold of the work below runs before it lets go (a single step may take longer
// on a slow disk: the steps' sizes adapt so that they stay within it).
inline constexpr std::chrono::milliseconds kHoldBudget{25};

// delete_where in pieces of a transaction each, as many per hold as fit in kHoldBudget: the
// events matching `condition` among those recorded when it begins (events recorded while it
// runs stay); then the file records and threads left without events, a window of them per
// hold. A failure answers its message; the pieces before it stay deleted. On a full disk the
// pieces shrink as delete_where's do, and one of a single event that still finds no room is
// given the file's free pages first (handed back to the disk). Returns the number of events
// deleted.
Result<std::uint64_t> delete_where_in_steps(StoreHolds& holds, const EventCriteria& criteria);

// Deletes the events of one activity thread as delete_where_in_steps does, then the thread's
// row even when it held no events; returns the number of events deleted.
Result<std::uint64_t> delete_thread_with_events(StoreHolds& holds, std::int64_t thread_id);

// The compaction after a deletion: the full-text index merges its segments (leaving out what
// was deleted) and the file gives its free pages back to the disk, a few hundred pages per
// step, the log emptied after each hold. Deleted content is already overwritten in the file
// (secure_delete); at the end the log holds nothing of it either. A store that cannot shrink
// in steps (one made before stores could, until its next start) keeps its free pages for
// later recordings.
//
// Where holds.works_beside(), the merge runs on a connection of its own (Store::
// open_side_writer) outside the lock, one call at a time through beside(): one call writes a
// common word's whole list, which at a million events takes longer than any hold should. When
// that connection cannot be opened, or the disk has no room for a call, the merge goes on in
// holds of the store's connection, as it does elsewhere; the connection is closed before the
// file shrinks.
// Ends early, with no failure, when holds.stopping().
Result<void> compact_in_steps(StoreHolds& holds);

// delete_all in steps, without the compaction (compact_in_steps is the caller's): the events
// go in pieces, then what is left (events recorded meanwhile among it) is erased in one hold.
Result<void> delete_all_in_steps(StoreHolds& holds);

// Copies the members of `patch` (when it is an object) into the event's stored metadata
// object (an empty one when there is none or it is unreadable) and writes it back, with the
// pages the host tables keep of it, all or nothing. An id without an event changes nothing
// and is no failure.
Result<void> merge_event_metadata(Store& store, std::int64_t event_id, const Json& patch);

}  // namespace vellumark
