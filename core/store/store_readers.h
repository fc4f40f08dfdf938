#pragma once
// A few extra connections to the store's file that only read, for work that reads many rows
// at random and would otherwise wait on one page at a time: each page read from an encrypted
// store costs a file read, an HMAC check and a decryption (about 15-20 µs at 4 KiB pages), so
// spreading hundreds of them over several connections and threads divides the wait.
//
// The readers see what is committed, never an open transaction of the store's own connection:
// a caller checks reads_committed_state() first and reads on the store's connection otherwise.
//
// Thread-safety: run() is called by one thread at a time (the store's user, under the engine's
// mutex); each connection is used by one thread of its own, started with the connections and
// asleep between calls (part_threads.h).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

class PartThreads;

class StoreReaders {
 public:
  // `key_text` is the key as SQLCipher takes it (empty for an unencrypted store); it is kept
  // only until the connections are open, then wiped.
  StoreReaders(std::filesystem::path db_path, std::string key_text, std::size_t count);
  ~StoreReaders();
  StoreReaders(const StoreReaders&) = delete;
  StoreReaders& operator=(const StoreReaders&) = delete;

  std::size_t count() const { return count_; }

  // Opens the connections when not yet open; false when they cannot be (then they are not
  // tried again: the caller reads on the store's connection).
  bool ready();

  // Runs work(part, connection) for each part in [0, parts) (at most count()), each on its own
  // thread and reader, and `meanwhile` on the calling thread at the same time; returns when
  // all have finished (a part whose thread cannot be started runs on the calling thread after
  // `meanwhile`). Fails before running anything when the connections cannot be opened (see
  // ready()); otherwise returns the failure of `meanwhile`, else the first of the parts.
  Result<void> run(std::size_t parts,
                   const std::function<Result<void>(std::size_t, Connection&)>& work,
                   const std::function<Result<void>()>& meanwhile);

 private:
  Result<void> open_all();

  std::filesystem::path db_path_;
  std::string key_text_;
  std::size_t count_;
  std::vector<Connection> connections_;
  std::unique_ptr<PartThreads> threads_;  // declared after the connections: ends first
  bool broken_ = false;                   // opening failed once: not tried again for this store
};

// Whether a reader would see the same rows as `conn`: no transaction is open on it, so
// everything it wrote is committed.
bool reads_committed_state(Connection& conn);

}  // namespace vellumark
