#pragma once
// A SQLite VFS for tests that wraps the default one and makes a chosen call fail the way a
// full disk or a failing device makes it fail: the Nth write, sync or read from the moment
// it is armed returns SQLITE_FULL or an I/O error, or a write lands only in part and then
// reports the disk full (what the real file system does when the space runs out mid-write).
//
// While it lives it is SQLite's default VFS, so every connection opened meanwhile (the
// store's own, its readers, a connection a test opens itself) goes through it; the previous
// default comes back when it ends. Open the store after making it and close the store
// before it ends. One at a time per process.
//
// A typical test runs an operation once for every N, from the first call on, until the
// operation no longer meets its fault:
//
//   for (int n = 1;; ++n) {
//     FaultyVfs vfs;
//     auto store = ...open...;
//     vfs.fail_at(FaultyVfs::Call::write, n, FaultyVfs::Fault::full);
//     auto done = operation(store);
//     vfs.heal();
//     ... check the failure's words, or the success ...
//     close, reopen, check integrity and what was there before
//     if (!vfs.fired()) break;  // the operation made fewer than n writes
//   }
//
// Thread-safe: the store's checkpointer and readers call it from their own threads.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>

namespace vellumark::testing {

class FaultyVfs {
 public:
  enum class Call { write, sync, read };
  enum class Fault {
    full,         // SQLITE_FULL
    io_error,     // SQLITE_IOERR_WRITE, _FSYNC or _READ for the call
    short_write,  // half of the bytes reach the file, then SQLITE_FULL (writes only)
  };

  FaultyVfs();
  ~FaultyVfs();
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // From now on, the `nth` call of the kind (1: the next one) fails with `fault`; with
  // `persistent`, every later call of the kind fails too (a disk that stays full), else only
  // that one. Counting starts again at each call of fail_at.
  void fail_at(Call call, int nth, Fault fault, bool persistent = false);
  // Ends the fault: every later call goes through.
  void heal();
  // Whether the armed fault has happened since fail_at, and whether it was to stay.
  bool fired() const { return fired_.load(); }
  bool fault_persists() const {
    std::lock_guard lock(mutex_);
    return persistent_;
  }
  // Calls of each kind since the VFS was made (for choosing where to fail).
  std::int64_t calls(Call call) const;

  // Called by the wrapped files; true when this call must fail.
  bool should_fail(Call call, Fault* fault);
  static FaultyVfs* owner_of(sqlite3_vfs* vfs);

 private:
  // What SQLite is given: the VFS, and beside it the object its files report to.
  struct Registered {
    sqlite3_vfs vfs;
    FaultyVfs* owner;
  };
  Registered registered_{};
  sqlite3_vfs* real_ = nullptr;
  mutable std::mutex mutex_;
  bool armed_ = false;
  Call call_ = Call::write;
  Fault fault_ = Fault::full;
  int nth_ = 0;
  int seen_ = 0;
  bool persistent_ = false;
  std::atomic<bool> fired_{false};
  std::atomic<std::int64_t> counts_[3] = {0, 0, 0};
};

// A fault of the kinds above, named for the test's trace.
struct DiskFault {
  const char* what;
  FaultyVfs::Call call;
  FaultyVfs::Fault fault;
  bool persistent;
};
inline constexpr DiskFault kDiskFull{"a disk that is full", FaultyVfs::Call::write,
                                     FaultyVfs::Fault::full, true};
inline constexpr DiskFault kWriteFailsOnce{"a write that fails once", FaultyVfs::Call::write,
                                           FaultyVfs::Fault::io_error, false};
inline constexpr DiskFault kWriteCutShort{"a write cut short", FaultyVfs::Call::write,
                                          FaultyVfs::Fault::short_write, false};
inline constexpr DiskFault kSyncFails{"a sync that fails", FaultyVfs::Call::sync,
                                      FaultyVfs::Fault::io_error, true};
inline constexpr DiskFault kReadFails{"a read that fails", FaultyVfs::Call::read,
                                      FaultyVfs::Fault::io_error, true};

// Runs `body` for each fault at each place it can strike, from the first call on: the body
// gets a fresh FaultyVfs (made before the body opens its store), and `arm`, which it calls
// where the fault may begin. The places of one fault end with the first run that did not
// meet it. Each run is traced with the fault and its place.
void for_each_fault_place(
    std::initializer_list<DiskFault> faults,
    const std::function<void(FaultyVfs& vfs, const std::function<void()>& arm)>& body);

// The result of "PRAGMA integrity_check" on `db`: "ok" for a sound database, else the
// problems it lists (or the error that kept the check from running).
std::string integrity_check(sqlite3* db);

// Opens the store of `data_dir` again with the tests' key, as the next start would, and
// checks it: "ok", or what is wrong (the store does not open, or the check's problems).
std::string reopened_integrity(const std::filesystem::path& data_dir);

}  // namespace vellumark::testing
