#pragma once
// Emptying the store's write-ahead log on purpose, as quitting does so that the next start
// reads no log: on the caller's thread, on the store's connection, under the engine's mutex.

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// Copies the whole write-ahead log into the database file and empties it (a truncating
// checkpoint), with the background copies paused meanwhile; fails when a reader keeps part of
// the log busy, leaving it as it was.
Result<void> truncate_log(Store& store);

}  // namespace vellumark
