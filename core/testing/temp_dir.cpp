/*
 * Gives tests real directories and files to work on, with cleanup tied to object lifetime: a
 * TempDir removes its tree when destroyed, and a SmallFileSystem mounts a tmpfs of limited size
 * over such a directory and unmounts it first. Filling that mount lets a test meet a full disk.
 */
#include "core/testing/temp_dir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumark::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string, and
  // it then holds the real path.
  std::string pattern = (parent / "vellumark-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void set_mtime(const std::filesystem::path& path, std::int64_t secs) {
  // Sets both the access and the modification time, to a whole second.
  const struct timespec times[2] = {{secs, 0}, {secs, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("set_mtime failed for " + path.string());
}

std::unique_ptr<TempDir> temp_dir_on_other_file_system(const std::filesystem::path& here) {
  struct stat shm {};
  struct stat local {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(here.c_str(), &local) != 0) return nullptr;
  // Equal device numbers mean one file system, where a test across two would prove nothing, so the
  // caller gets null.
  if (shm.st_dev == local.st_dev) return nullptr;
  return std::make_unique<TempDir>("/dev/shm");
}

std::unique_ptr<SmallFileSystem> SmallFileSystem::mount(std::uint64_t bytes) {
  std::unique_ptr<SmallFileSystem> fs(new SmallFileSystem());
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // Mounting needs privileges an ordinary user often lacks, so callers must handle null.
  if (::mount("tmpfs", fs->path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return nullptr;  // the TempDir goes with it
  return fs;
}

SmallFileSystem::~SmallFileSystem() {
  // Detached: a file still open elsewhere in the test does not keep the mount.
  ::umount2(path().c_str(), MNT_DETACH);
}

void fill_file_system(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not open " + file.string());
  // Large writes first, then single bytes for the last partial block.
  const std::vector<char> block(1 << 16, 'f');
  // Sizes halve from 65,536 to 1. A short write repeats the same size, an interrupted one is
  // retried, and any other failure moves on to the next size.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
  }
  ::close(fd);
}

}  // namespace vellumark::testing
