#pragma once
// The figures the storage view shows about the memory: the applications and web domains it
// has events from, most first, and its totals. All come from the counts the store keeps as
// events come and go (schema version 9 in store.cpp), so that none counts the whole memory.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. A failure, or a column that does not hold what it should, fails the
// call with no partial list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

struct AppEventCount {
  std::string key;
  std::string name;  // the greatest of the key's names, or the key when no event names it
  std::int64_t events = 0;
};

struct DomainEventCount {
  std::string domain;
  std::int64_t events = 0;
};

// The `limit` applications with the most events, most first.
Result<std::vector<AppEventCount>> most_recorded_apps(Store& store, int limit);

// The `limit` web domains with the most events, most first.
Result<std::vector<DomainEventCount>> most_recorded_domains(Store& store, int limit);

struct MemoryTotals {
  std::optional<std::int64_t> first_ms;  // the oldest event's start; none in an empty memory
  std::int64_t events = 0;               // every event but the system's
  std::int64_t threads = 0;
  std::int64_t screenshots = 0;
  std::int64_t web_pages = 0;
  std::int64_t files = 0;  // files, documents and downloads
};

// The totals, read in one transaction so that they come from one state of the memory.
Result<MemoryTotals> memory_totals(Store& store);

}  // namespace vellumark
