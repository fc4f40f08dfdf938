/*
 * Finds, claims, erases and creates the data folder. claim_data_dir sets the order: create the
 * folder, lock the file in it, write this process's id there, erase what is marked, then create
 * the subfolders. The lock file's text is also how two processes talk: note_quitting writes it in
 * the old one, and take_lock reads it in the new one to choose between waiting and giving up.
 */
#include "desktop/state/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/store/store.h"

namespace fs = std::filesystem;

namespace vellumark::app {

fs::path app_data_dir(DataFolder& folders) {
  auto base = folders.user_data_dir();
  if (!base) return fs::path("Vellumark");
  return *base / "Vellumark";
}

// Falls back to the path as given when it can't be resolved.
fs::path real_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(dir, ec);
  return ec ? dir : real;
}

bool remove_marked_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir / kDeleteMarker, ec)) return false;
  if (dir.is_relative()) {
    logger("vellumark_app")
        ->warn("not erasing the data folder {}: its place is not known for certain", dir.string());
    return false;
  }
  // The names are collected before anything is removed, because removing entries while iterating
  // leaves it open what the iterator sees. If the listing fails, nothing is removed.
  bool all = true;
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename() != kInstanceLock) entries.push_back(it->path());
  if (ec) return false;
  // The marker goes last: an erasure cut short is finished at the next start.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const fs::path& p) { return p.filename() != kDeleteMarker; });
  for (const fs::path& entry : entries) {
    fs::remove_all(entry, ec);
    if (ec) all = false;
  }
  return all;
}

// Closes the descriptor held so far, which lets go of its lock, and leaves -1 in `other` so that
// its destructor closes nothing.
DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr std::string_view kQuitting = " quitting";

}  // namespace

// Overwrites from the start without truncating, as the new text is longer than the one
// claim_data_dir wrote: "4711\n" becomes "4711 quitting\n".
void DataDirLock::note_quitting() {
  if (fd_ < 0) return;
  const std::string text = std::to_string(::getpid()) + std::string(kQuitting) + "\n";
  (void)::pwrite(fd_, text.data(), text.size(), 0);
}

namespace {

// An existing folder is accepted with the mode it has; only a new one gets 0700 here. Creates a
// single level, so the parent must exist.
Result<void> make_private(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return fail("could not create " + dir.string(), Error(std::strerror(errno)));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("not a folder: " + dir.string());
  return {};
}

}  // namespace

namespace {

struct Holder {
  long pid = 0;  // 0 when unreadable
  bool quitting = false;
};

// What the program that holds a lock file wrote in it: its process id, and whether it is
// quitting.
Holder holder_of(int fd) {
  // One byte is held back so that the text stays zero-terminated for strtol.
  char text[64] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  char* end = nullptr;
  // For "4711 quitting\n", `end` stops at the space, so the rest begins with kQuitting; for
  // "4711\n" it doesn't.
  const long pid = std::strtol(text, &end, 10);
  return {pid > 0 ? pid : 0, std::string_view(end).starts_with(kQuitting)};
}

// Takes the lock, waiting while its holder says it is quitting, up to `wait`. EWOULDBLOCK
// when another program holds it.
int take_lock(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int err = errno;
    if (err != EWOULDBLOCK) return err;
    if (!holder_of(fd).quitting || std::chrono::steady_clock::now() >= deadline) return err;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Result<DataDirLock> claim_data_dir(const fs::path& dir, std::chrono::milliseconds wait_for_quit) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (auto made = make_private(dir); !made) return fail(made.error());
  const fs::path path = dir / kInstanceLock;
  // O_NOFOLLOW refuses a link under this name, and O_CLOEXEC keeps a program started by exec from
  // inheriting the descriptor and, with it, the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail("could not lock the data folder " + dir.string(), Error(std::strerror(errno)));
  // Owns the descriptor from here on, so each return below that fails closes it.
  DataDirLock lock(fd);
  if (const int err = take_lock(fd, wait_for_quit); err != 0) {
    if (err != EWOULDBLOCK)
      return fail("could not lock the data folder " + dir.string(), Error(std::strerror(err)));
    const long pid = holder_of(fd).pid;
    return fail("the memory in " + dir.string() + " is in use by another Vellumark" +
                (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                "; quit that one first");
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncated first, so that no tail of an earlier, longer text stays behind the new id.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
    logger("vellumark_app")->warn("could not note this process in {}", path.string());
  // Must come after the lock and before make_data_dir, whose folders it would otherwise remove.
  remove_marked_data_dir(dir);
  if (auto made = make_data_dir(dir); !made) return fail(made.error());
  return lock;
}

Result<void> make_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail("could not create " + dir.parent_path().string(), Error(ec.message()));
  }
  if (auto r = make_private(dir); !r) return r;
  // Narrows a folder that existed before with a wider mode.
  if (::chmod(dir.c_str(), 0700) != 0)
    return fail("could not make " + dir.string() + " private", Error(std::strerror(errno)));
  const fs::path artifacts = artifacts_dir(dir);
  // `artifacts` comes first because the three folders after it lie inside it.
  for (const fs::path& sub : {artifacts, artifacts / "thumbs", artifacts / "lib-thumbs",
                              artifacts / "clipboard", dir / "tmp"}) {
    if (auto r = make_private(sub); !r) return r;
  }
  return {};
}

}  // namespace vellumark::app
