#pragma once
// Version bookkeeping at every start, the one-time data upgrade with its safety copy, and
// the release notes shown by the what's-new view.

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
