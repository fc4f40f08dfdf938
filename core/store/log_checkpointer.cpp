#include "core/store/log_checkpointer.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "core/base/log.h"
#include "core/store/store_connection.h"

namespace vellumark {
namespace {

// A checkpoint copies frames from the log to the file without the page cache: a small one
// holds the schema's pages, which proving the key reads.
constexpr std::string_view kCheckpointerSettings = "PRAGMA cache_size = -256;";

}  // namespace

LogCheckpointer::LogCheckpointer(std::filesystem::path db_path, std::string key_text, int pages)
    : db_path_(std::move(db_path)), key_text_(std::move(key_text)), pages_(pages) {}

LogCheckpointer::~LogCheckpointer() {
  {
    std::lock_guard lock(state_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  wipe_secret(key_text_);
}

void LogCheckpointer::watch(Connection& conn) {
  sqlite3_wal_hook(conn.handle(), &LogCheckpointer::on_commit, this);
}

std::unique_lock<std::mutex> LogCheckpointer::pause() {
  return std::unique_lock(copying_);
}

int LogCheckpointer::on_commit(void* self, sqlite3* db, const char* schema, int pages) {
  auto* checkpointer = static_cast<LogCheckpointer*>(self);
  if (pages >= checkpointer->pages_) checkpointer->request(db, schema);
  return SQLITE_OK;
}

void LogCheckpointer::request(sqlite3* db, const char* schema) {
  {
    std::lock_guard lock(state_);
    if (!broken_ && !thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error& e) {
        broken_ = true;
        logger("vellumark_core::store")
            ->warn("the memory's log is copied at commits: no thread for it ({})", e.what());
      }
    }
    if (!broken_) {
      wanted_ = true;
      wake_.notify_one();
      return;
    }
  }
  // What SQLite's own hook does: a passive checkpoint by the committing connection.
  (void)sqlite3_wal_checkpoint(db, schema);
}

void LogCheckpointer::run() {
  pthread_setname_np(pthread_self(), "vm-checkpoint");
  std::unique_lock lock(state_);
  for (;;) {
    wake_.wait(lock, [&] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    lock.unlock();
    {
      std::lock_guard copying(copying_);
      checkpoint();
    }
    lock.lock();
  }
}

void LogCheckpointer::copy_now() {
  std::lock_guard copying(copying_);
  checkpoint();
}

void LogCheckpointer::checkpoint() {
  auto log = logger("vellumark_core::store");
  if (!conn_.handle()) {
    auto opened =
        open_extra_connection(db_path_, key_text_, kCheckpointerSettings, "the log's checkpointer");
    wipe_secret(key_text_);
    if (!opened) {
      log->warn("the memory's log is copied at commits: {}", to_string(opened.error()));
      std::lock_guard lock(state_);
      broken_ = true;
      return;
    }
    conn_ = std::move(*opened);
  }
  // Passive: copies what no reader still needs, waits for no one and takes no lock that the
  // store's connection holds; what it leaves is copied by the next one.
  const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), "main", SQLITE_CHECKPOINT_PASSIVE,
                                           nullptr, nullptr);
  if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
    log->warn("could not copy the memory's log: {}", to_string(sqlite_error(conn_.handle(), rc)));
}

}  // namespace vellumark
