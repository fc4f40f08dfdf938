#pragma once
// The readers of stored activity threads: one thread, the latest threads (with or without their
// event ids), threads by id, and a thread's event ids (kept between reads while nothing
// changes, thread_id_cache.h).
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Any SQLite failure, or a row that cannot be mapped, ends the
// operation with that failure and no partial list; reading no row is not a failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"
#include "core/store/activity_thread.h"
#include "core/store/store.h"

namespace vellumark {

// The ids of the threads, latest end first (equal ends by descending id), at most `limit`.
Result<std::vector<std::int64_t>> thread_ids_by_end(Store& store, std::size_t limit);

// The threads of `ids` that are still there, each with its event ids, in the order of `ids`.
Result<std::vector<ActivityThread>> threads_by_ids(Store& store, std::span<const std::int64_t> ids);

// One stored thread with its event ids.
Result<std::optional<ActivityThread>> thread(Store& store, std::int64_t id);

// The stored threads that ended last, latest first, each with its event ids.
Result<std::vector<ActivityThread>> recent_threads(Store& store, std::uint32_t limit);

// The same threads without their event ids (`event_ids` empty), for a caller that reads only
// the threads' own columns: the ids of a few hundred threads are thousands of lookups.
Result<std::vector<ActivityThread>> recent_thread_rows(Store& store, std::uint32_t limit);

// The thread with `event_ids` replaced by the ids of its events that still exist, in order
// of their start times.
Result<ActivityThread> thread_event_ids(Store& store, ActivityThread thread);

// Every row of a prepared statement that selects kThreadColumns, each thread completed
// with its event ids.
Result<std::vector<ActivityThread>> read_threads(Store& store, Statement& stmt);

}  // namespace vellumark
