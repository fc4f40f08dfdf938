#include "core/base/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp makes the file with mode 0600 and O_EXCL, so no other name or link is reused.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::unexpected(os_error("create a file in", folder, errno));
  auto abandon = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(name.c_str());
    return std::unexpected(os_error(what, path, error));
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    written += static_cast<size_t>(n);
  }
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

}  // namespace vellumark
