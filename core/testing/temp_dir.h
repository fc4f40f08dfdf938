#pragma once
// A temporary folder for one test, removed with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vellumark::testing {

class TempDir {
 public:
  TempDir();
  // A temporary folder inside `parent` (for one on another file system, such as /dev/shm).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Sets a file's access and modification times to `secs` since the Unix epoch.
void set_mtime(const std::filesystem::path& path, std::int64_t secs);

// A temporary folder on another file system than `here` (a tmpfs in /dev/shm), for moves
// that must copy; null when the machine has none.
std::unique_ptr<TempDir> temp_dir_on_other_file_system(const std::filesystem::path& here);

// A file system of its own holding `bytes` (a tmpfs mounted on a temporary folder and
// unmounted with everything on it at the end), to see what a full disk does; null where
// mounting is not permitted.
class SmallFileSystem {
 public:
  static std::unique_ptr<SmallFileSystem> mount(std::uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  SmallFileSystem() = default;
  TempDir dir_;
};

// Writes to `file` until the file system holding it has no byte left.
void fill_file_system(const std::filesystem::path& file);

}  // namespace vellumark::testing
