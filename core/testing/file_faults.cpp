/*
 * Hooks into the file calls: the constructor installs this object and the destructor restores the
 * one before it, so nested objects must end in reverse order. before() returns 0 to let a call
 * proceed, otherwise its errno.
 */
#include "core/testing/file_faults.h"

#include <cerrno>

namespace vellumark::testing {

FileFaultsForTest::FileFaultsForTest() : previous_(install_file_faults(this)) {}

FileFaultsForTest::~FileFaultsForTest() {
  install_file_faults(previous_);
}

void FileFaultsForTest::fail_at(FileCall call, int nth, int error, bool persistent) {
  std::lock_guard lock(mutex_);
  armed_ = true;
  call_ = call;
  nth_ = nth;
  seen_ = 0;
  error_ = error;
  persistent_ = persistent;
  short_done_ = false;
  fired_ = false;
}

std::int64_t FileFaultsForTest::calls(FileCall call) const {
  return counts_[static_cast<int>(call)].load();
}

int FileFaultsForTest::before(FileCall call, std::size_t* size) {
  ++counts_[static_cast<int>(call)];
  std::lock_guard lock(mutex_);
  if (!armed_ || call != call_) return 0;
  ++seen_;
  if (short_done_) return ENOSPC;
  if (seen_ < nth_ || (seen_ > nth_ && !persistent_)) return 0;
  fired_ = true;
  if (error_ == 0 && call == FileCall::write) {
    // Ten bytes become five; a single byte stays. Afterwards short_done_ fails every later write
    // until fail_at runs again.
    if (*size > 1) *size /= 2;
    short_done_ = true;
    return 0;
  }
  return error_ == 0 ? EIO : error_;
}

}  // namespace vellumark::testing
