#include "desktop/platform/linux/tray_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

std::string reason() {
  return std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

fs::path tray_picture_base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

Result<fs::path> write_tray_picture(const fs::path& base, std::string_view file_name,
                                    std::span<const std::uint8_t> png) {
  if (file_name.empty() || file_name.find('/') != std::string_view::npos || file_name == "." ||
      file_name == "..")
    return fail("not a file name: " + std::string(file_name));
  std::string pattern = (base / "vellumark-icons-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    return fail("could not make a folder for the tray icon in " + base.string(), Error(reason()));
  const fs::path folder(buffer.data());
  auto give_up = [&](std::string what) {
    Error cause(reason());
    remove_tray_picture(folder);
    return fail(std::move(what), std::move(cause));
  };

  // What is written goes through the folder opened here, checked as it is now.
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) return give_up("could not open the tray icon's folder");
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return give_up("could not read the tray icon's folder");
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    errno = EPERM;
    return give_up("the tray icon's folder is not the program's own");
  }
  const std::string name(file_name);
  Descriptor file{
      ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return give_up("could not create the tray icon's picture");
  const bool written = write_all(file.fd, png);
  const int closed = ::close(std::exchange(file.fd, -1));
  if (!written || closed != 0) return give_up("could not write the tray icon's picture");
  return folder;
}

void remove_tray_picture(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace vellumark::app
