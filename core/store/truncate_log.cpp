/*
 * Runs a truncating checkpoint, with `paused` holding background checkpoints off until return.
 */
#include "core/store/truncate_log.h"

namespace vellumark {

Result<void> truncate_log(Store& store) {
  const auto paused = store.pause_log_checkpoints();
  return store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace vellumark
