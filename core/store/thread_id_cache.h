#pragma once
// The ordered event ids of threads, kept between reads while the memory is unchanged.
//
// Reading a thread's ids looks up every event's start to order them: for a thread of ten
// thousand events that is ten thousand lookups, and a search reads the whole list of every
// thread its hits belong to (for each hit's neighbours), again at the next keystroke. The
// lists read outside a transaction are kept under the store's change stamp: any row that
// this connection writes, and any commit by another connection, changes the stamp, and a
// changed stamp drops every kept list. Nothing is read from or kept for a read inside a
// transaction, whose view may still be rolled back.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/base/sqlite.h"

namespace vellumark {

// What identifies one state of the database for this connection: the rows this connection
// has changed so far and the commits of other connections it has seen.
struct ChangeStamp {
  std::int64_t own_changes = 0;
  std::int64_t data_version = 0;
  bool operator==(const ChangeStamp&) const = default;
};

// The connection's stamp; none inside a transaction, or when it cannot be read.
std::optional<ChangeStamp> change_stamp(Connection& conn);

class ThreadIdCache {
 public:
  // The kept ids of `thread_id` if they were kept under `stamp`; null otherwise.
  const std::vector<std::int64_t>* find(std::int64_t thread_id, const ChangeStamp& stamp);
  // Keeps `ids` of `thread_id` under `stamp`, dropping whatever was kept under another one.
  void keep(std::int64_t thread_id, const ChangeStamp& stamp, std::vector<std::int64_t> ids);

 private:
  // Beyond this many ids in all (8 MiB), everything kept is dropped before more is kept.
  static constexpr std::size_t kMostIds = 1'000'000;
  void start_over(const ChangeStamp& stamp);

  ChangeStamp stamp_;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> ids_;
  std::size_t kept_ids_ = 0;
};

}  // namespace vellumark
