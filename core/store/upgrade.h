#pragma once
// Version bookkeeping at every start, the one-time data upgrade with its safety copy, the
// upgrade run in steps by background work, and the release notes shown by the what's-new
// view.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

inline constexpr std::string_view kCurrentVersion = "2.4.2";
// The version whose data upgrade run_upgrades performs.
inline constexpr std::string_view kUpgradeTarget = "2.0.1";
inline constexpr std::string_view kSafetyCopyName = "memory.sqlite.bak-2.0.0";

// Whether version a is older than b, comparing dot-separated numbers; a piece that is not
// an unsigned 32-bit number counts as 0 and missing pieces as 0 ("2.0" equals "2.0.0").
bool version_less(std::string_view a, std::string_view b);

// Records this start's version; true when it differs from the last recorded run. On a
// change the what's-new list starts from the previous version unless it was already set.
Result<bool> record_run_version(Store& store);

struct UpgradeReport {
  unsigned folders_forgotten = 0;
  bool ran = false;
  bool safety_copy = false;
  // The memory held no event: a new one, for which the upgrade only records that it ran.
  bool empty_memory = false;
};

// Runs the 2.0.1 data upgrade once per store: a safety copy of a non-empty memory (kept,
// never overwritten), then the application's folder-scan records and the library's keys
// are cleared.
Result<UpgradeReport> run_upgrades(Store& store);

// The ids of `vec_events` one step of the vector upgrade looks at: a few tens of
// milliseconds under the engine's mutex.
inline constexpr std::size_t kVectorUpgradeStep = 4096;

// One step of the upgrade of a store embedded before `event_vectors` existed
// (event_vectors.h): the vectors of the next kVectorUpgradeStep ids are copied into it. Where
// the steps have come to is kept in the key-value table, so that the next start goes on from
// there, and "done" once nothing is left (a new store is done at its first step). Background
// work runs it step after step under the engine's mutex, released between steps. Returns
// whether steps remain; a failed step changes nothing and may be run again.
Result<bool> upgrade_event_vectors_step(Store& store);

struct Entry {
  std::string version;
  std::string date;
  std::string title;
  std::vector<std::string> new_items;  // JSON "new"
  std::vector<std::string> improved;
  std::vector<std::string> fixed;
  bool draft = false;
};

// The built-in release notes, newest first, drafts left out.
std::vector<Entry> changelog();
// The entries newer than `from` and not newer than `current`, in order.
std::vector<Entry> changelog_between(const std::vector<Entry>& entries, std::string_view from,
                                     std::string_view current);

OrderedJson to_json(const Entry& entry);

}  // namespace vellumark
