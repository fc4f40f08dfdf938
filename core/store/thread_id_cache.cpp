#include "core/store/thread_id_cache.h"

#include <string_view>

namespace vellumark {

void ThreadIdCache::watch(Connection& conn) {
  sqlite3_update_hook(conn.handle(), &ThreadIdCache::on_row_change, this);
}

void ThreadIdCache::on_row_change(void* self, int, const char*, const char* table, sqlite3_int64) {
  // A thread's list is its links ordered by its events' starts; a thread that goes and
  // comes back under the same id must not find the old list. Changes made by triggers and
  // by foreign-key actions reach the hook too.
  const std::string_view name = table;
  if (name == "events" || name == "thread_events" || name == "threads")
    ++static_cast<ThreadIdCache*>(self)->own_changes_;
}

std::optional<ChangeStamp> ThreadIdCache::stamp(Connection& conn) {
  if (sqlite3_get_autocommit(conn.handle()) == 0) return std::nullopt;
  auto stmt = conn.prepare_cached("PRAGMA data_version");
  if (!stmt) return std::nullopt;
  auto row = (*stmt)->step();
  if (!row || !*row) return std::nullopt;
  return ChangeStamp{own_changes_, (*stmt)->int64(0)};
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
