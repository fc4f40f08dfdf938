#pragma once
// Failing file calls for tests of Tidy and the tools: while it lives, the Nth write, rename
// or fsync made through core/base/file_calls.h fails with a chosen errno (ENOSPC for a full
// disk, EIO for a failing device, EXDEV for a rename across file systems), or a write lets
// only part of its bytes through. Like the faulty VFS, a test runs an operation for every N
// until the operation no longer meets its fault (fired() stays false).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/base/file_calls.h"

namespace vellumark::testing {

class FileFaultsForTest : public FileFaults {
 public:
  // Installed from the start, failing nothing until fail_at.
  FileFaultsForTest();
  ~FileFaultsForTest() override;
  FileFaultsForTest(const FileFaultsForTest&) = delete;
  FileFaultsForTest& operator=(const FileFaultsForTest&) = delete;

  // The `nth` call of the kind from now on (1: the next one) fails with `error`, and with
  // `persistent` every later one of the kind too. An `error` of 0 on a write makes it short
  // instead: half of its bytes go through (at least one), and the write after it fails with
  // ENOSPC, as on a disk that fills up.
  void fail_at(FileCall call, int nth, int error, bool persistent = false);
  bool fired() const { return fired_.load(); }
  // Calls of the kind since this object was made.
  std::int64_t calls(FileCall call) const;

  int before(FileCall call, std::size_t* size) override;

 private:
  FileFaults* previous_ = nullptr;
  mutable std::mutex mutex_;
  bool armed_ = false;
  FileCall call_ = FileCall::write;
  int nth_ = 0;
  int seen_ = 0;
  int error_ = 0;
  bool persistent_ = false;
  bool short_done_ = false;
  std::atomic<bool> fired_{false};
  std::atomic<std::int64_t> counts_[3] = {0, 0, 0};
};

}  // namespace vellumark::testing
