#pragma once
// Batches of recordings whose full-text entries are written once, at the batch's end, as one
// segment of the index, instead of one segment per event (why: the schema's version 8 in
// store.cpp). The rows' triggers note what changed while a batch defers; the write makes the
// entries from it, in rowid order, and ends the deferring.
//
// Both calls run inside the caller's open transaction, on the store's connection. Until the
// write, full-text searches on that connection do not see the batch's changes; other
// connections never see an uncommitted batch anyway. The write must come before the commit:
// a batch whose write failed is rolled back as a whole.

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// Starts deferring. Fails, changing nothing, outside a transaction: a deferring committed on
// its own would leave later writes without entries.
Result<void> defer_full_text(Connection& conn);

// Makes the entries of everything written since defer_full_text (removing the ones of rows
// that changed or went) and stops deferring. Nothing to do when no batch defers.
Result<void> write_deferred_full_text(Connection& conn);

}  // namespace vellumark
