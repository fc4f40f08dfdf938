/*
 * Reads a path's type, size and times with one statx call and converts them to the program's own
 * types. The kernel reports in stx_mask which fields it filled, so a missing birth time stays
 * unset instead of turning into 1970.
 */
#include "desktop/platform/linux/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vellumark::app {

namespace {

// Years 0000 to 9999, the instants the memory can store and write.
constexpr std::int64_t kMinSeconds = -62'167'219'200;
constexpr std::int64_t kMaxSeconds = 253'402'300'799;

std::optional<DateTime> to_datetime(const struct statx_timestamp& t) {
  // Checked before the multiplication, which therefore cannot overflow. Nanoseconds are cut to
  // whole milliseconds: 5 s and 1,999,999 ns give 5001.
  if (t.tv_sec < kMinSeconds || t.tv_sec > kMaxSeconds) return std::nullopt;
  return DateTime(std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1'000'000));
}

}  // namespace

std::optional<FileStatus> StatxFileStatus::status(const std::filesystem::path& path) {
  struct statx st {};
  const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  // A link is described itself, so a dangling one still has a status.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &st) != 0)
    return std::nullopt;
  FileStatus status;
  if (st.stx_mask & STATX_TYPE) {
    const mode_t mode = st.stx_mode;
    status.type = S_ISREG(mode)   ? EntryType::regular
                  : S_ISDIR(mode) ? EntryType::directory
                  : S_ISLNK(mode) ? EntryType::symlink
                                  : EntryType::other;
  }
  status.size = st.stx_size;
  if (st.stx_mask & STATX_MTIME) status.modified = to_datetime(st.stx_mtime);
  if (st.stx_mask & STATX_BTIME) status.born = to_datetime(st.stx_btime);
  return status;
}

}  // namespace vellumark::app
