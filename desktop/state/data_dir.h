#pragma once
// The data folder: where it is, the marker that erases it at the next start, and creating it
// (and the folders under it) private to the user.

#include <chrono>
#include <filesystem>
#include <utility>

#include "core/base/error.h"
#include "desktop/platform/data_folder.h"

namespace vellumark::app {

inline constexpr const char* kDeleteMarker = ".delete-on-next-launch";
// The file whose lock the running program holds, with that program's process id in it.
inline constexpr const char* kInstanceLock = "instance.lock";

// The user's application-data folder joined with "Vellumark"; "Vellumark" under the current
// folder (a relative path) when no such folder is known.
std::filesystem::path app_data_dir(DataFolder& folders);

// The data folder as it really is: every link on the way resolved, so that erasing the memory
// erases the folder that holds it rather than a link to it. Looked up once at start; the part
// of the path that does not exist yet stays as written.
std::filesystem::path real_data_dir(const std::filesystem::path& dir);

// When the marker lies in `dir`, removes everything in the folder but the instance lock
// (which the caller holds: a new file of that name would be no lock at all). Never acts on a
// relative folder (no home folder known: it would be a folder under wherever the program was
// started). Failures are ignored: the old data is then used. True when the folder was emptied.
bool remove_marked_data_dir(const std::filesystem::path& dir);

// The running program's hold on its data folder, whichever session bus it runs on (a second
// start on the same bus hands over to the first; on another bus it would not). Released when
// the process ends, or when it replaces itself with a new program, which takes it anew.
class DataDirLock {
 public:
  DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

  // Notes in the lock that this program is on its way out (asked to quit), so that a start
  // meanwhile waits for the lock instead of refusing.
  void note_quitting();

 private:
  friend Result<DataDirLock> claim_data_dir(const std::filesystem::path& dir,
                                            std::chrono::milliseconds wait_for_quit);
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How long a start waits for a program that is quitting to let go of the data folder.
inline constexpr std::chrono::milliseconds kQuitWait{60'000};

// Makes the data folder this process's before anything in it is opened: creates the folder,
// takes its lock, empties it when it is marked for deletion, and creates the folders under
// it. Fails, having changed nothing, when another running program holds the lock (the text
// names that program's process), or when the lock cannot be taken at all; a holder that is
// quitting is waited for, up to `wait_for_quit`.
Result<DataDirLock> claim_data_dir(const std::filesystem::path& dir,
                                   std::chrono::milliseconds wait_for_quit = kQuitWait);

// Creates `dir` (parents as the umask allows) and the artifact folders under it with mode
// 0700, and narrows an existing `dir` to 0700: the folder holds plain thumbnails and copied
// pictures.
Result<void> make_data_dir(const std::filesystem::path& dir);

}  // namespace vellumark::app
