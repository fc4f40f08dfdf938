#include "core/store/thread_id_cache.h"

namespace vellumark {

std::optional<ChangeStamp> change_stamp(Connection& conn) {
  sqlite3* db = conn.handle();
  if (sqlite3_get_autocommit(db) == 0) return std::nullopt;
  auto stmt = conn.prepare_cached("PRAGMA data_version");
  if (!stmt) return std::nullopt;
  auto row = (*stmt)->step();
  if (!row || !*row) return std::nullopt;
  return ChangeStamp{sqlite3_total_changes64(db), (*stmt)->int64(0)};
}

const std::vector<std::int64_t>* ThreadIdCache::find(std::int64_t thread_id,
                                                     const ChangeStamp& stamp) {
  if (stamp != stamp_) {
    start_over(stamp);
    return nullptr;
  }
  auto it = ids_.find(thread_id);
  return it == ids_.end() ? nullptr : &it->second;
}

void ThreadIdCache::keep(std::int64_t thread_id, const ChangeStamp& stamp,
                         std::vector<std::int64_t> ids) {
  if (stamp != stamp_ || kept_ids_ + ids.size() > kMostIds) start_over(stamp);
  if (ids.size() > kMostIds) return;
  auto [it, inserted] = ids_.try_emplace(thread_id);
  if (!inserted) kept_ids_ -= it->second.size();
  kept_ids_ += ids.size();
  it->second = std::move(ids);
}

void ThreadIdCache::start_over(const ChangeStamp& stamp) {
  stamp_ = stamp;
  ids_.clear();
  kept_ids_ = 0;
}

}  // namespace vellumark
