#pragma once
// The host tables that let a service filter ("from slack") look its events up: each distinct
// host of events (`event_domains`), and the pages that events' metadata names ("source_url",
// "referrer": downloads) as the filter compares them, lower case (`event_links`).
//
// The store's writers keep them exact by calling these right after they write an events row,
// in the same transaction; a deleted event takes its pages and its host (when it was the
// last event of it) along through a trigger. They are plain writes rather than insert or
// update triggers: a trigger on events would make every insert a statement with its own
// journal, which makes the full-text index flush a segment per event.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex). A failure leaves the tables behind the events row just written: the caller's
// transaction must then be rolled back, as after any failed write in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// Records the host and pages of an event just inserted, given the `domain` and `metadata`
// values its row was written with.
Result<void> record_event_hosts(Connection& conn, std::int64_t event_id,
                                const std::optional<std::string>& domain,
                                const std::optional<std::string>& metadata);

// Makes the tables agree with an event's row again after its metadata or its domain
// changed (read from the row); `old_domain`, the domain it had before, is forgotten when no
// event has it any more. An id without a row only loses its pages.
Result<void> refresh_event_hosts(Connection& conn, std::int64_t event_id,
                                 const std::optional<std::string>& old_domain = std::nullopt);

}  // namespace vellumark
