#include "core/tidy/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "core/base/unicode.h"
#include "core/library/paths.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBuffer = 262'144;

std::string errno_text(int err) {
  return std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error a late write may only show here.
  int close_checked() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error taken_error(const fs::path& to) {
  return Error("“" + file_name_text(to) + "” is already taken");
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies `from` into a new file `to` with the same permissions and times, written to the disk.
// Leaves no file at `to` when it fails.
Result<void> copy_checked(const fs::path& from, const fs::path& to, std::uint64_t expected_size) {
  // O_NONBLOCK: a pipe in the file's place must not block the open (the check below refuses
  // it); a regular file reads as usual.
  Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return fail("could not open the file: " + errno_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail("could not read the file: " + errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");

  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    if (errno == EEXIST) return fail(taken_error(to));
    return fail("could not create the copy: " + errno_text(errno));
  }
  auto give_up = [&](std::string message) {
    ::unlink(to.c_str());
    return fail(std::move(message));
  };

  auto buffer = std::make_unique<char[]>(kCopyBuffer);
  std::uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.get(), kCopyBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("could not read the file: " + errno_text(errno));
    }
    if (n == 0) break;
    if (!write_all(out.get(), buffer.get(), static_cast<size_t>(n)))
      return give_up("could not write the copy: " + errno_text(errno));
    copied += static_cast<std::uint64_t>(n);
  }
  if (copied != expected_size) return give_up("copy was incomplete");

  // The copy keeps the original's times, so the undo sees the file Tidy left there.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
    return give_up("could not set the copy's details: " + errno_text(errno));
  // The original goes next: the copy must be on the disk first.
  if (::fsync(out.get()) != 0) return give_up("could not write the copy: " + errno_text(errno));
  if (out.close_checked() != 0) return give_up("could not write the copy: " + errno_text(errno));
  return {};
}

// Gives the finished copy at `partial` the name `to`, never replacing what is there. Leaves
// nothing at `partial`.
Result<void> take_name(const fs::path& partial, const fs::path& to) {
  auto give_up = [&](Error error) {
    ::unlink(partial.c_str());
    return fail(std::move(error));
  };
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  int err = errno;
  if (err == EEXIST) return give_up(taken_error(to));
  if (err != EINVAL && err != ENOSYS)
    return give_up(Error("could not name the copy: " + errno_text(err)));
  // A file system that cannot rename without replacing: a new link fails on a taken name.
  if (::link(partial.c_str(), to.c_str()) == 0) {
    ::unlink(partial.c_str());
    return {};
  }
  err = errno;
  if (err == EEXIST) return give_up(taken_error(to));
  // Nor links: the name is taken by an empty file of our own first, which the copy then
  // replaces.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return give_up(err == EEXIST ? taken_error(to)
                                 : Error("could not name the copy: " + errno_text(err)));
  }
  ::close(fd);
  if (::rename(partial.c_str(), to.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return give_up(Error("could not name the copy: " + errno_text(err)));
  }
  return {};
}

Result<void> link_then_unlink(const fs::path& from, const fs::path& to, bool& link_refused) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return fail(taken_error(to));
    link_refused = true;
    return fail("could not link: " + errno_text(errno));
  }
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return fail("could not remove the original: " + errno_text(err));
  }
  return {};
}

}  // namespace

std::uint64_t file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::int64_t file_mtime_secs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::string file_name_text(const fs::path& path) {
  return path_text(path.filename());
}

bool at_or_inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return path_is_within(path, folder);
}

fs::path canonical_or_self(const fs::path& path) {
  // The kernel resolves the whole path at once when it opens it; the name it keeps for the
  // open file is the real path. Walking the components (realpath) costs a system call each.
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    ::close(fd);
    // A deleted file reads " (deleted)" at the end; anything odd goes the long way.
    if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
      std::string_view real(buffer, static_cast<size_t>(n));
      if (!real.ends_with(" (deleted)")) return fs::path(std::string(real));
    }
  }
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return path.lexically_normal();
  return real;
}

fs::path partial_copy_path(const fs::path& to) {
  // The name is derived from the final one, short whatever that is: FNV-1a of its bytes.
  std::uint64_t hash = 14695981039346656037ull;
  const fs::path name_of = to.filename();
  for (unsigned char c : name_of.native()) hash = (hash ^ c) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, ".vellumark-%016llx.partial",
                static_cast<unsigned long long>(hash));
  return to.parent_path() / name;
}

Result<void> move_file(const fs::path& from, const fs::path& to, std::uint64_t expected_size) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return fail(taken_error(to));
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot rename without replacing: a new link fails on a taken name.
    bool link_refused = false;
    auto linked = link_then_unlink(from, to, link_refused);
    if (linked || !link_refused) return linked;
  }
  // The copy is written under a name of its own and takes the file's name only once it is
  // whole, so that a move cut short (the program killed, the disk full) leaves either no
  // file under that name or a whole one; the undo knows where to look for what was left.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return fail(taken_error(to));  // no copy made in vain
  if (errno != ENOENT) return fail("could not create the copy: " + errno_text(errno));
  const fs::path partial = partial_copy_path(to);
  ::unlink(partial.c_str());  // left by an earlier move cut short
  if (auto copied = copy_checked(from, partial, expected_size); !copied) return copied;
  if (auto named = take_name(partial, to); !named) return named;
  // The new name must outlast a power cut before the original goes.
  if (Fd folder(::open(to.has_parent_path() ? to.parent_path().c_str() : ".",
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder.get() < 0 || ::fsync(folder.get()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return fail("could not write the copy: " + errno_text(err));
  }
  if (::unlink(from.c_str()) != 0) {
    int unlink_err = errno;
    ::unlink(to.c_str());
    return fail("could not remove the original: " + errno_text(unlink_err));
  }
  return {};
}

}  // namespace vellumark
