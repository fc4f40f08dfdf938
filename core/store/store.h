#pragma once
// The memory store: the one encrypted SQLite database (SQLCipher with sqlite-vec) in which
// events with their full-text index and vectors, threads, file records, tidy history,
// search statistics and the key-value table live.
//
// A Store is used by one thread at a time (the engine's mutex serialises all use); the
// bit-index slot has its own mutex, taken after the engine's and only for the short load,
// lookup, update or reset of the index. Its extra readers (store_readers.h) are used only
// inside a call of that one thread, which waits for them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/sqlite.h"
#include "core/store/event.h"

namespace vellumark {

class BitIndex;         // core/store/bit_index.h
class FileLookup;       // core/store/file_lookup.h
class LogCheckpointer;  // core/store/log_checkpointer.h
class StoreReaders;     // core/store/store_readers.h
class ThreadIdCache;    // core/store/thread_id_cache.h

// The schema version this build writes.
inline constexpr std::int64_t kSchemaVersion = 9;

// The messages of the two failures of Store::open that callers tell apart. The first: the key
// does not open the file, or the file is not a database. The second: the database file or
// its folder cannot be written, which says nothing about the key or the file's health.
inline constexpr std::string_view kKeyMismatchMessage = "database key mismatch or corrupt file";
inline constexpr std::string_view kReadOnlyStoreMessage = "the memory cannot be written";

class Store {
 public:
  // Opens (creating when missing) "memory.sqlite" in `data_dir` and brings its schema to
  // the current version. `key` holds the raw page key (32 bytes from the keychain); an
  // empty key gives an ordinary unencrypted database (tests only). A wrong key fails with
  // kKeyMismatchMessage and leaves every file as it was, a write-ahead log left by a crash
  // included. A read-only database file or folder fails with kReadOnlyStoreMessage. A store
  // whose version is newer than this build's opens unchanged.
  static Result<Store> open(const std::filesystem::path& data_dir, std::string_view key);

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path db_path() const { return data_dir_ / "memory.sqlite"; }
  Connection& conn() { return *conn_; }

  // The key-value table. A missing key reads as none, not a failure.
  Result<std::optional<std::string>> kv_get(std::string_view key);
  Result<void> kv_set(std::string_view key, std::string_view value);
  // Removes `key`, after which it reads as none; removing a missing key is no failure.
  Result<void> kv_delete(std::string_view key);
  // Adds one to the counter under `key`; a missing or non-numeric value becomes "1".
  Result<void> kv_incr(std::string_view key);

  // Inserts a new row for `event` (the derived columns domain, file_name and file_ext
  // filled from it; `embedded` left at 0, waiting for an embedding) with its host and pages
  // in the host tables (core/store/event_hosts.h); returns its id. A failure may leave the
  // row written: the caller's transaction is then rolled back.
  Result<std::int64_t> insert_event(const Event& event);

  // The bit-index slot: empty (null) after opening and after every deletion; lock the mutex
  // for the whole of each use.
  std::mutex& bit_index_mutex() { return *bit_mutex_; }
  std::shared_ptr<BitIndex>& bit_index() { return *bit_index_; }

  // Extra connections that only read, for reading many rows at once (store_readers.h).
  StoreReaders& readers() { return *readers_; }

  // Whether the memory lists a file, for any thread without the engine's mutex
  // (file_lookup.h). Shared: a holder may keep it beyond the store's own use.
  std::shared_ptr<FileLookup> file_lookup() const { return file_lookup_; }

  // Threads' event ids kept between reads while nothing changes (thread_id_cache.h).
  ThreadIdCache& thread_id_cache() { return *thread_ids_; }

  // The write-ahead log is copied into the database file on a thread of its own once it
  // reaches 10,000 pages (log_checkpointer.h). A caller that checkpoints it itself, to
  // truncate it, holds this lock meanwhile: it waits for a copy under way and keeps the next
  // one from starting, which would find the log busy.
  std::unique_lock<std::mutex> pause_log_checkpoints();
  // The log's copier, for a copy of the log that needs no hold of the store (see
  // LogCheckpointer::copy_now); it lives as long as the store.
  LogCheckpointer& log_checkpointer() { return *checkpointer_; }

  // A connection of its own to the store's file that writes, for a long write made outside
  // the engine's mutex (the compaction's merge of the full-text index; see write_gate.h for
  // how the store's users keep from waiting for it). Opened with the store's key and its
  // settings (deleted content overwritten, the same page checks), its log copied by the
  // store's copier; closed by its owner, before the store. The store keeps its key for this
  // (as every open connection of SQLCipher keeps it) and wipes it when it closes.
  // Unlike the rest of the store, it may be called from any thread while the store lives: it
  // reads only what never changes after opening.
  Result<Connection> open_side_writer();

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

 private:
  Store() = default;
  std::filesystem::path data_dir_;
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<std::mutex> bit_mutex_;
  std::unique_ptr<std::shared_ptr<BitIndex>> bit_index_;
  std::unique_ptr<ThreadIdCache> thread_ids_;
  // Declared after conn_, so closed before it: the store's own connection closes last and
  // checkpoints the log.
  std::unique_ptr<StoreReaders> readers_;
  std::shared_ptr<FileLookup> file_lookup_;
  std::unique_ptr<LogCheckpointer> checkpointer_;
  struct KeyText;  // wiped when it goes
  std::unique_ptr<KeyText> key_text_;
};

// Where the thumbnail of an event lives: artifacts/thumbs/<id>.jpg in the data folder.
std::filesystem::path thumb_path(const std::filesystem::path& data_dir, std::int64_t event_id);
std::filesystem::path artifacts_dir(const std::filesystem::path& data_dir);

// "%Y-%m-%d" of the UTC date of `moment`: the suffix of daily counter keys.
// (day_key itself lives in core/base/time.h.)

// Adds one to today's "lib:found:" counter.
Result<void> count_found_today(Store& store, DateTime now);
// The sum of a family of daily counters from the first day to the last, both included.
Result<std::int64_t> sum_day_counters(Store& store, std::string_view prefix, DateTime first_day,
                                      DateTime last_day);

}  // namespace vellumark
