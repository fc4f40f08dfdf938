#pragma once
// Copies the store's write-ahead log into the database file on a thread and a connection of
// its own, once the log has grown past a number of pages.
//
// Left to SQLite, the copy runs inside the commit that crosses that size, on the store's
// connection and so under the engine's mutex: at 10,000 pages the copy and its two fsyncs
// took 60-340 ms, and every caller waiting for the engine (a page asking for a search, the
// recorder with its next batch) waited with it. A passive checkpoint on another connection
// needs no lock that a reader or writer of the store holds, so the commit only hands the work
// over and returns.
//
// When the thread or its connection cannot be had, each commit past the size checkpoints on
// the store's connection as SQLite would have, so the log never grows unchecked.
//
// Thread-safety: the commit hook runs on the store's thread; pause() may be called from any
// thread. The checkpointer outlives no connection it watches: the store destroys it first.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/sqlite.h"

namespace vellumark {

class LogCheckpointer {
 public:
  // `key_text` is the key as SQLCipher takes it (empty for an unencrypted store); it is kept
  // only until the connection is open (at the first checkpoint), then wiped.
  LogCheckpointer(std::filesystem::path db_path, std::string key_text, int pages);
  // Waits for a checkpoint under way, then ends the thread.
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // Makes each commit of `conn` that leaves the log at `pages` pages or more ask for a
  // checkpoint, in place of SQLite's own (a later PRAGMA wal_autocheckpoint undoes this).
  void watch(Connection& conn);

  // Waits for a checkpoint under way and keeps another from starting while the lock is held:
  // a caller that checkpoints the log itself (to truncate it) would otherwise find it busy.
  std::unique_lock<std::mutex> pause();

  // Copies what it can of the log into the file now, on the caller's thread and this
  // checkpointer's own connection: a passive copy, which waits for no reader or writer of the
  // store, so that a caller about to truncate the log (under the engine's mutex) then has
  // only what was written since to copy. Waits for a copy under way first.
  void copy_now();

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int pages);
  void request(sqlite3* db, const char* schema);
  void run();
  void checkpoint();

  std::filesystem::path db_path_;
  std::string key_text_;
  const int pages_;

  std::mutex copying_;  // held for each checkpoint of the thread, and by pause()
  std::mutex state_;    // guards what follows
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  bool broken_ = false;  // no thread or no connection: commits checkpoint themselves
  std::thread thread_;   // started at the first request
  Connection conn_;      // the thread's own; opened by it
};

}  // namespace vellumark
