#pragma once
// Stored activity threads, rebuilt from the events window by window.
//
// Threads are never edited in place: a rebuild deletes the threads that overlap its window
// and inserts freshly built ones, in one transaction, so a thread's id is not stable across
// rebuilds. The caller holds the engine's mutex for the whole rebuild.

#include <cstddef>
#include <vector>

#include "core/base/error.h"
#include "core/base/time.h"
#include "core/store/event.h"
#include "core/store/store.h"

namespace vellumark {

// The events starting in [window.start, window.end) without flag bit 8 (notes), ordered by
// start; system events only when `include_system` is set.
Result<std::vector<Event>> events_between(Store& store, const TimeWindow& window,
                                          bool include_system);

// Replaces the stored threads that overlap `window` with threads built from the events,
// and records `now` under "last_thread_build". When a thread to be replaced started before
// the window, the rebuild reaches back to that start so its earlier events keep a thread,
// but never past the UTC midnight at or before the window's start: the part of a longer
// thread before that midnight is kept as a thread of its own, built from those events alone
// (or, too thin for that, as the stored thread cut back to them). So the work of a rebuild
// is bounded by its window and one day more, however long a subject has been worked on.
// Returns the number of threads stored. On failure before the commit nothing changes.
Result<std::size_t> rebuild_threads(Store& store, const TimeWindow& window, DateTime now);

}  // namespace vellumark
