#include "core/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumark {

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  // O_NONBLOCK: opening a pipe without a writer would wait for one for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::size_t>(st.st_size) <= max_bytes) {
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool failed = false;
    // A file that grew since fstat is read only up to the size that was checked; one more
    // byte tells it apart from a file that was exactly that long.
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    char extra = 0;
    ssize_t more = 0;
    do more = ::read(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    if (!failed && more == 0) {
      data.resize(got);
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace vellumark
