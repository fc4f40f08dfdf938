#pragma once
// The ordered event ids of threads, kept between reads while the memory is unchanged.
//
// Reading a thread's ids looks up every event's start to order them: for a thread of ten
// thousand events that is ten thousand lookups, and a search reads the whole list of every
// thread its hits belong to (for each hit's neighbours), again at the next keystroke. The
// lists read outside a transaction are kept under a change stamp: any row of the events,
// the threads or their links that the store's connection writes, and any commit by another
// connection, changes the stamp, and a changed stamp drops every kept list. Writes to other
// tables keep the lists: the search view records its statistics after every search, and
// dropping the lists there made every next search read them all again. Nothing is read from
// or kept for a read inside a transaction, whose view may still be rolled back.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/base/sqlite.h"

namespace vellumark {

// What identifies one state of the lists for the watched connection: the rows of events,
// threads and links it has changed so far, and the commits of other connections it has seen.
struct ChangeStamp {
  std::int64_t own_changes = 0;
  std::int64_t data_version = 0;
  bool operator==(const ChangeStamp&) const = default;
};

class ThreadIdCache {
 public:
  ThreadIdCache() = default;
  ThreadIdCache(const ThreadIdCache&) = delete;
  ThreadIdCache& operator=(const ThreadIdCache&) = delete;

  // Counts the changes `conn` makes to the tables the lists are read from (its update hook;
  // the connection has no other). The cache must outlive the connection's use.
  void watch(Connection& conn);
  // A change the update hook does not see: SQLite empties a table by an unconditional
  // DELETE without visiting its rows.
  void note_change() { ++own_changes_; }

  // The watched connection's stamp; none inside a transaction, or when it cannot be read.
  std::optional<ChangeStamp> stamp(Connection& conn);
  // The kept ids of `thread_id` if they were kept under `stamp`; null otherwise.
  const std::vector<std::int64_t>* find(std::int64_t thread_id, const ChangeStamp& stamp);
  // Keeps `ids` of `thread_id` under `stamp`, dropping whatever was kept under another one.
  void keep(std::int64_t thread_id, const ChangeStamp& stamp, std::vector<std::int64_t> ids);

 private:
  // Beyond this many ids in all (8 MiB), everything kept is dropped before more is kept.
  static constexpr std::size_t kMostIds = 1'000'000;
  static void on_row_change(void* self, int op, const char* db, const char* table,
                            sqlite3_int64 rowid);
  void start_over(const ChangeStamp& stamp);

  std::int64_t own_changes_ = 0;
  ChangeStamp stamp_;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> ids_;
  std::size_t kept_ids_ = 0;
};

}  // namespace vellumark
