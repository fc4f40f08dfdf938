/*
 * Allocates real disk blocks for the reserve file, halving the request until one fits, and ties
 * removing and remaking that file to the lifetime of a RoomToForget.
 */
#include "core/store/space_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vellumark {

namespace fs = std::filesystem;

std::uint64_t keep_space_reserve(const fs::path& data_dir) {
  const fs::path path = data_dir / kSpaceReserveName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  auto held = [fd] {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
  };
  // Smaller sizes until one fits: a nearly full disk still keeps a part.
  for (std::uint64_t want = kSpaceReserveBytes; want > held() && want >= 4096; want /= 2)
    if (::posix_fallocate(fd, 0, static_cast<off_t>(want)) == 0) break;
  const std::uint64_t kept = held();
  ::close(fd);
  return kept;
}

RoomToForget::RoomToForget(fs::path data_dir) : data_dir_(std::move(data_dir)) {
  // With nested objects only the outermost unlink succeeds, so the inner one keeps false and its
  // destructor does not bring the file back while the outer still runs.
  held_ = ::unlink((data_dir_ / kSpaceReserveName).c_str()) == 0;
}

RoomToForget::~RoomToForget() {
  if (held_) keep_space_reserve(data_dir_);
}

}  // namespace vellumark
