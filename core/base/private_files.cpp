#include "core/base/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vellumark {
namespace {

namespace fs = std::filesystem;

Error os_error(const std::string& what, const fs::path& path, int error) {
  return Error(what + " " + path.string(), Error(std::strerror(error)));
}

}  // namespace

Result<void> create_private_dirs(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return fail("create " + dir.string(), Error(p.string() + " is not a folder"));
      break;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(os_error("create", *it, errno));
  }
  return {};
}

Result<void> create_private_dirs_below(const fs::path& base, const fs::path& dir) {
  const fs::path below = dir.lexically_relative(base);
  if (below.empty() || std::find(below.begin(), below.end(), fs::path("..")) != below.end())
    return fail("create " + dir.string(), Error("it is not inside " + base.string()));
  struct stat st;
  if (::stat(base.c_str(), &st) != 0) return std::unexpected(os_error("create in", base, errno));
  if (!S_ISDIR(st.st_mode))
    return fail("create " + dir.string(), Error(base.string() + " is not a folder"));
  // mkdir makes one folder in an existing one: should `base` go meanwhile, the next one
  // fails instead of making it again.
  fs::path made = base;
  for (const fs::path& part : below) {
    if (part == ".") continue;
    made /= part;
    if (::mkdir(made.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return std::unexpected(os_error("create", made, errno));
    if (::stat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail("create " + dir.string(), Error(made.string() + " is not a folder"));
  }
  return {};
}

Result<void> ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(os_error("create", dir, errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error("inspect", dir, errno));
  if (S_ISLNK(st.st_mode)) return {};
  if (!S_ISDIR(st.st_mode)) return fail("create " + dir.string(), Error("a file is in the way"));
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(os_error("restrict", dir, errno));
  return {};
}

namespace {

// The process's file mode creation mask, read without changing it (umask() would, and
// another thread could create a file meanwhile); 022 when it cannot be read.
mode_t current_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 022;
  char line[256];
  unsigned mask = 022;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  std::fclose(status);
  return static_cast<mode_t>(mask & 0777);
}

// Writes through a new file beside `path` (mkstemp: mode 0600 and O_EXCL, so no other name
// or link is reused), given `mode` when it is not 0600 and synced when asked, then renamed
// over `path`. The temporary name is short whatever the final one is: a name derived from
// it would pass the file system's limit on a name's length before the final name does.
Result<void> write_through_temporary(const fs::path& path, std::string_view bytes, mode_t mode,
                                     bool sync) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = (folder / ".vellumark-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("create a file in", folder, errno));
  auto abandon = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(name.c_str());
    return std::unexpected(os_error(what, path, error));
  };
  if (mode != 0600 && ::fchmod(fd, mode) != 0) return abandon("write", errno);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    written += static_cast<size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) return abandon("write", errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    return std::unexpected(os_error("write", path, error));
  }
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    return std::unexpected(os_error("write", path, error));
  }
  return {};
}

}  // namespace

Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  return write_through_temporary(path, bytes, 0600, false);
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  return write_through_temporary(path, bytes, 0666 & ~current_umask(), true);
}

}  // namespace vellumark
