/*
 * Passes each write, sync, rename and link to the system call of the same name after asking an
 * installed FileFaults whether it may go on. The wrappers share one global atomic pointer, and
 * while it is null they go straight through. A non-zero answer becomes errno and a result of -1
 * without the system call being made.
 */
#include "core/base/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace vellumark {
namespace {

// Not owned. The release in the exchange pairs with the acquire in the loads, so a thread that
// sees the pointer also sees the object set up.
std::atomic<FileFaults*> g_faults{nullptr};

// 0 when the call may go on (with `*size` perhaps lowered), else the errno it fails with.
int check(FileCall call, std::size_t* size) {
  // Loaded once, so that the null test and the call use the same pointer even if another thread
  // swaps it in between.
  FileFaults* faults = g_faults.load(std::memory_order_acquire);
  if (faults == nullptr) return 0;
  return faults->before(call, size);
}

}  // namespace

FileFaults* install_file_faults(FileFaults* faults) {
  return g_faults.exchange(faults, std::memory_order_acq_rel);
}

namespace file_calls {

ssize_t write(int fd, const void* data, std::size_t size) {
  // `size` is this function's own copy; the caller learns of a lowered size from the result, as
  // with a real short write.
  if (const int error = check(FileCall::write, &size)) {
    errno = error;
    return -1;
  }
  return ::write(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (g_faults.load(std::memory_order_acquire) == nullptr) return ::writev(fd, pieces, count);
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  std::size_t allowed = total;
  if (const int error = check(FileCall::write, &allowed)) {
    errno = error;
    return -1;
  }
  if (allowed >= total) return ::writev(fd, pieces, count);
  // A short write: the pieces cut after `allowed` bytes.
  std::vector<iovec> cut;
  // Pieces of 4 and 6 bytes with 7 allowed become 4 and 3; pieces after that are left out.
  for (int i = 0; i < count && allowed > 0; ++i) {
    const std::size_t len = std::min(allowed, pieces[i].iov_len);
    cut.push_back({pieces[i].iov_base, len});
    allowed -= len;
  }
  return ::writev(fd, cut.data(), static_cast<int>(cut.size()));
}

int fsync(int fd) {
  // This call has no size, so a value that `before` stores here is ignored.
  std::size_t none = 0;
  if (const int error = check(FileCall::fsync, &none)) {
    errno = error;
    return -1;
  }
  return ::fsync(fd);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  std::size_t none = 0;
  if (const int error = check(FileCall::rename, &none)) {
    errno = error;
    return -1;
  }
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  std::size_t none = 0;
  if (const int error = check(FileCall::rename, &none)) {
    errno = error;
    return -1;
  }
  return ::link(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  std::size_t none = 0;
  if (const int error = check(FileCall::rename, &none)) {
    errno = error;
    return -1;
  }
  return ::linkat(from_dir, from, to_dir, to, flags);
}

}  // namespace file_calls
}  // namespace vellumark
