#pragma once
// What the notes collector asks of the stored notes: the version of each note last recorded,
// and the stamp that says a note was still in the notes list (retention spares such notes,
// see retention_criteria in deletion.h).
//
// Both run on the caller's thread on the store's connection; the caller holds the engine's
// mutex.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// Note id -> the "modified" time (0 when missing) of every stored note of `notes_app`.
Result<std::map<std::string, std::int64_t>> stored_note_versions(Store& store,
                                                                 std::string_view notes_app);

// Stamps "listed_at" = `now_ms` on the stored notes of `notes_app` with these ids whose stamp
// is older than `renew_before_ms` or missing, in one statement. Only that member changes, so
// the pages the store's host tables keep of each row stay as they were (json_set refuses
// metadata that is not JSON, and keeps every other member).
Result<void> stamp_listed_notes(Store& store, std::string_view notes_app,
                                std::span<const std::string> note_ids, std::int64_t now_ms,
                                std::int64_t renew_before_ms);

}  // namespace vellumark
