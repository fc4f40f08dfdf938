/*
 * Wraps the system calls for a path's metadata and a file's bytes, and turns their failures into a
 * message, false or no value.
 */
#include "desktop/commands/library/file_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellumark::app {

Result<struct stat> stat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  return st;
}

bool can_stat(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  // Opening a pipe for reading would otherwise wait for a writer; with O_NONBLOCK the open returns
  // and the S_ISREG test turns the pipe down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Bytes already read are dropped here, since only end of file fills the result; an empty
      // file therefore gives an empty string, not none.
      if (n < 0) break;
      if (n == 0) {
        bytes = std::move(data);
        break;
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace vellumark::app
