#pragma once
// Where an event's embedding is kept, and how the meaning search reads it back.
//
// Three tables hold it: `vec_events` (the vector extension's table of 384 floats),
// `vec_bits` (its sign bits, which the bit index is loaded from) and `event_vectors` (the same
// floats as one plain row per event). The exact cosine of the meaning search reads
// `event_vectors`: one page per vector (two 1,536-byte rows fit in a 4 KiB page after the
// cipher's reserve, never spilling to an overflow page), where the extension's table walks a
// chunk of several vectors through overflow pages for each read. Stores written before that table
// existed are copied into it step by step (copy_missing_event_vectors, run by the upgrade step
// of upgrade.h); until then a read falls back to `vec_events`.
//
// All run on the caller's thread on the store's connection, except that read_event_vectors
// may spread its reads over the store's readers for the length of the call; the caller holds
// the engine's mutex.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// Writes the vector of an event into the three tables (replacing an older one) and marks
// the event embedded (`embedded` = 1), in one savepoint, then upserts its sign bits into the store's bit index when that is loaded (an
// empty slot stays empty). A failure leaves the tables and the index as they were.
Result<void> store_event_vector(Store& store, std::int64_t event_id, std::span<const float> vector);

// The oldest events waiting for an embedding (`embedded` = 0; system events never wait), at
// most `limit`, by start time.
Result<std::vector<Event>> events_to_embed(Store& store, int limit);

// Sets an event aside (`embedded` = 2): it is not embedded again until its text changes or
// the model does.
Result<void> set_embedding_aside(Store& store, std::int64_t event_id);

// Calls `each` on the caller's thread with the stored floats of every id that has a vector,
// in the order of `ids`; ids without one are skipped. The span is valid only during the call.
//
// Many ids are read on the store's extra readers in parallel (store_readers.h) when no
// transaction is open on the store's connection; otherwise, or when the readers cannot be
// opened, on the store's connection one by one. Either way the same rows are read.
// `meanwhile`, when given, runs once on the caller's thread, on the store's connection,
// before the first `each`: while the readers read, or before the reads on one connection. Its
// failure fails the call, and `each` is then not called.
Result<void> read_event_vectors(
    Store& store, std::span<const std::int64_t> ids,
    const std::function<void(std::int64_t, std::span<const float>)>& each,
    const std::function<Result<void>()>& meanwhile = {});

// Looks at the next `limit` ids of `vec_events` above `after`, in ascending order, and copies
// into `event_vectors` those of their vectors that it does not hold yet, in one transaction.
// Returns the last id looked at, to pass as `after` to the next step, or none once no id is
// left above `after`. Meant to be run in steps by background work (the upgrade step in
// upgrade.h), so that no single step holds the engine long whatever the store holds.
Result<std::optional<std::int64_t>> copy_missing_event_vectors(Store& store, std::int64_t after,
                                                               std::size_t limit);

}  // namespace vellumark
