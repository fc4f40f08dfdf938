#include "desktop/commands/tools/tool_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/file_calls.h"
#include "core/base/log.h"
#include "core/base/path_text.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes it now; false when the close reports an error (a write that did not land).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::unexpected<Error> os_fail(const std::string& what, int error) {
  return fail(what, Error(std::strerror(error)));
}

// Writes the pieces one after another, straight from where they are.
bool write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (std::string_view piece : pieces)
    if (!piece.empty()) left.push_back({const_cast<char*>(piece.data()), piece.size()});
  size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = file_calls::writev(fd, left.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past the pieces written whole, into the one written in part.
    for (size_t done = static_cast<size_t>(n); done > 0;) {
      iovec& piece = left[first];
      const size_t step = std::min(done, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + step;
      piece.iov_len -= step;
      done -= step;
      if (piece.iov_len == 0) ++first;
    }
  }
  return true;
}

// Asks for huge pages under the whole 2 MiB blocks of a large buffer. A photo read into new
// memory page by page takes thousands of page faults (each a trap to the hypervisor in a
// virtual machine), which cost more than all the rest of a job that only cuts a few
// segments out of it. Advice only: where the kernel has no huge pages nothing changes.
void prefer_huge_pages(char* data, size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (at + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Whether an entry of any kind (a dangling link too) holds the name. A name that cannot be
// looked at counts as free: linking it then fails with the real reason.
bool taken(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A name no other file of the folder uses, for the moment before the file has its own.
std::string hidden_temporary_name() {
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != sizeof random) {
    const auto seed =
        static_cast<unsigned long long>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&random);
    std::memcpy(random, &seed, sizeof random);
  }
  char hex[17];
  for (size_t i = 0; i < sizeof random; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
  return std::string(".vellumark-") + hex + ".part";
}

// Links the unnamed file `fd` into `dir` under the first free candidate. None when the file
// system cannot link it by its descriptor (no /proc): the caller tries the other method.
std::optional<Result<std::string>> link_unnamed(int fd, int dir,
                                                const std::function<std::string(unsigned)>& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned n = 1;; ++n) {
    const std::string candidate = name(n);
    if (taken(dir, candidate)) continue;
    if (file_calls::linkat(AT_FDCWD, self.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return candidate;
    if (errno == EEXIST) continue;
    if (errno == ENOENT && n == 1 && ::access(self.c_str(), F_OK) != 0) return std::nullopt;
    return os_fail("could not link the new file", errno);
  }
}

Result<std::string> write_hidden_then_rename(int dir,
                                             const std::function<std::string(unsigned)>& name,
                                             std::span<const std::string_view> bytes) {
  std::string temporary;
  int created = -1;
  for (int attempt = 0; attempt < 16 && created < 0; ++attempt) {
    temporary = hidden_temporary_name();
    created = ::openat(dir, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                       0666);
    if (created < 0 && errno != EEXIST) return os_fail("could not create a file", errno);
  }
  if (created < 0) return fail("could not find a free temporary name");
  Fd fd(created);
  auto abandon = [&](const std::string& what, int error) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return os_fail(what, error);
  };
  if (!write_all(fd.get(), bytes)) return abandon("could not write the new file", errno);
  if (!fd.close()) return abandon("could not write the new file", errno);
  for (unsigned n = 1;; ++n) {
    const std::string candidate = name(n);
    if (taken(dir, candidate)) continue;
    if (file_calls::renameat2(dir, temporary.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE) ==
        0)
      return candidate;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return abandon("could not name the new file", errno);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (file_calls::linkat(dir, temporary.c_str(), dir, candidate.c_str(), 0) == 0) {
      ::unlinkat(dir, temporary.c_str(), 0);
      return candidate;
    }
    if (errno == EEXIST) continue;
    return abandon("could not name the new file", errno);
  }
}

}  // namespace

std::string file_name_or_empty(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "";
  return path_text(name);
}

std::string_view plural_s(std::size_t count) {
  return count == 1 ? "" : "s";
}

Result<std::string> read_input_file(const fs::path& path) {
  auto refuse = [&] { return fail("\"" + file_name_or_empty(path) + "\" couldn't be opened."); };
  // A zero byte would end the name early and open some other file.
  if (path.native().find('\0') != std::string::npos) return refuse();
  // The kind of file is looked at before it is opened: opening a device can do something
  // of its own (rewind a tape, take a serial line), and a named pipe waits for a writer.
  struct stat named;
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return refuse();
  // Something else may take the name meanwhile: the open does not wait for a pipe's writer
  // nor make a terminal this process's own, and what was opened is looked at again.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return refuse();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxToolInputBytes)
    return refuse();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  prefer_huge_pages(bytes.data(), bytes.capacity());
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse();
    }
    bytes.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() > kMaxToolInputBytes) return refuse();
  }
  return bytes;
}

std::string result_name(const fs::path& input, std::string_view label, std::string_view extension,
                        unsigned n) {
  const fs::path name = input.filename();
  std::string stem =
      name.empty() || name == "." || name == ".." ? std::string("file") : name.stem().native();
  std::string out = stem + " (" + std::string(label) + ")";
  if (n > 1) out += " " + std::to_string(n);
  return out + "." + std::string(extension);
}

fs::path result_folder(const fs::path& input) {
  return input.has_parent_path() ? input.parent_path() : fs::path();
}

fs::path output_path_next_to(const fs::path& input, std::string_view label,
                             std::string_view extension) {
  const fs::path folder = result_folder(input);
  for (unsigned n = 1;; ++n) {
    fs::path candidate = folder / result_name(input, label, extension, n);
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

Result<fs::path> save_result_file(const fs::path& input, std::string_view label,
                                  std::string_view extension, std::string_view bytes) {
  return save_result_file(input, label, extension, std::span<const std::string_view>(&bytes, 1));
}

Result<fs::path> save_result_file(const fs::path& input, std::string_view label,
                                  std::string_view extension,
                                  std::span<const std::string_view> pieces) {
  const fs::path folder = result_folder(input);
  auto name = write_new_file(
      folder, [&](unsigned n) { return result_name(input, label, extension, n); }, pieces);
  if (!name) {
    logger("vellumark_app::tools")->warn("could not save a result: {}", to_string(name.error()));
    return fail(std::string(kSaveFailedText));
  }
  return folder / *name;
}

Result<std::string> write_new_file(const fs::path& dir,
                                   const std::function<std::string(unsigned)>& candidate,
                                   std::string_view bytes, NewFileMethod method) {
  return write_new_file(dir, candidate, std::span<const std::string_view>(&bytes, 1), method);
}

Result<std::string> write_new_file(const fs::path& dir,
                                   const std::function<std::string(unsigned)>& candidate,
                                   std::span<const std::string_view> bytes, NewFileMethod method) {
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  // Every step below goes through this one descriptor, so the folder cannot be swapped for
  // another (a link put in its place) between choosing the name and linking the file.
  Fd dir_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) return os_fail("could not open the folder", errno);
  if (method == NewFileMethod::unnamed) {
    Fd fd(::openat(dir_fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.ok()) {
      // Until it is linked the file has no name: whatever happens to this process, nothing of
      // it is left in the folder.
      if (!write_all(fd.get(), bytes)) return os_fail("could not write the new file", errno);
      if (auto linked = link_unnamed(fd.get(), dir_fd.get(), candidate)) {
        if (*linked && !fd.close()) {
          const int error = errno;
          ::unlinkat(dir_fd.get(), linked->value().c_str(), 0);
          return os_fail("could not write the new file", error);
        }
        return *linked;
      }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return os_fail("could not create a file", errno);
    }
  }
  return write_hidden_then_rename(dir_fd.get(), candidate, bytes);
}

}  // namespace vellumark::app
