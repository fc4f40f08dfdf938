#pragma once
// The file-system calls by which Tidy and the tools write and name the user's files, behind
// one seam, so that a test can make one of them fail as a full disk, a failing device or a
// file system that cannot rename makes it fail, and check that the user's files stay as
// they were.
//
// Each function behaves as the system call of the same name (same arguments, same result,
// errno set on failure). Without a FileFaults installed it is that call.
//
// Thread-safe: the installed FileFaults is read atomically by every call and must outlive
// the calls made while it is installed.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace vellumark {

// The kinds of call a test can make fail. `rename` stands for every call that gives a file
// its final name (renameat2, link, linkat).
enum class FileCall { write, rename, fsync };

// Decides for each call whether it goes through. Installed by tests (core/testing).
class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // Called before each call: 0 lets it through, anything else is the errno it fails with.
  // For a write, lowering `*size` lets only that many bytes through (a short write, which
  // the caller must carry on from).
  virtual int before(FileCall call, std::size_t* size) = 0;
};

// Installs `faults` (none: null) for every later call; returns the one installed before.
FileFaults* install_file_faults(FileFaults* faults);

namespace file_calls {

ssize_t write(int fd, const void* data, std::size_t size);
ssize_t writev(int fd, const struct iovec* pieces, int count);
int fsync(int fd);
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int link(const char* from, const char* to);
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);

}  // namespace file_calls
}  // namespace vellumark
