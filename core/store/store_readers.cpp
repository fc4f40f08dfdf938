#include "core/store/store_readers.h"

#include <algorithm>
#include <utility>

#include "core/base/log.h"
#include "core/store/part_threads.h"
#include "core/store/store_connection.h"

namespace vellumark {
namespace {

// Each reader keeps the upper levels of the tables it reads in its own cache: those of a
// million vectors take about 5 MiB, so 10 MiB holds them with room for the rows of recent
// reads, and up to seven readers stay within 70 MiB.
constexpr std::string_view kReaderSettings =
    "PRAGMA query_only = ON;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -10240;";

Result<Connection> open_reader(const std::filesystem::path& path, const std::string& key_text) {
  // query_only keeps it from writing.
  return open_extra_connection(path, key_text, kReaderSettings, "a reader");
}

}  // namespace

StoreReaders::StoreReaders(std::filesystem::path db_path, std::string key_text, std::size_t count)
    : db_path_(std::move(db_path)), key_text_(std::move(key_text)), count_(count) {}

StoreReaders::~StoreReaders() {
  threads_.reset();  // before the connections they use
  wipe_secret(key_text_);
}

Result<void> StoreReaders::open_all() {
  if (broken_) return fail("the store's readers could not be opened");
  if (threads_) return {};
  while (connections_.size() < count_) {
    auto conn = open_reader(db_path_, key_text_);
    if (!conn) {
      broken_ = true;
      connections_.clear();
      wipe_secret(key_text_);
      logger("vellumark_core::store")
          ->warn("extra readers unavailable, reading on one connection: {}",
                 to_string(conn.error()));
      return fail(conn.error());
    }
    connections_.push_back(std::move(*conn));
  }
  wipe_secret(key_text_);
  threads_ = std::make_unique<PartThreads>(count_, "vm-readers");
  return {};
}

Result<void> StoreReaders::run(std::size_t parts,
                               const std::function<Result<void>(std::size_t, Connection&)>& work,
                               const std::function<Result<void>()>& meanwhile) {
  if (auto r = open_all(); !r) return r;
  parts = std::min(parts, count_);
  std::vector<Result<void>> results(parts);
  Result<void> own;
  threads_->run(
      parts, [&](std::size_t part) { results[part] = work(part, connections_[part]); },
      [&] {
        if (meanwhile) own = meanwhile();
      });
  if (!own) return own;
  for (Result<void>& r : results)
    if (!r) return r;
  return {};
}

bool StoreReaders::ready() {
  return open_all().has_value();
}

bool reads_committed_state(Connection& conn) {
  return sqlite3_get_autocommit(conn.handle()) != 0;
}

}  // namespace vellumark
