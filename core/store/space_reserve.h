#pragma once
// Room kept for forgetting. Deleting writes before it frees: the store's log takes every
// changed page (deleted content is overwritten) before the commit, and the log can be
// emptied only once its pages are copied into the database file, which may have to grow by
// the pages recorded since the last copy. On a full disk even a deletion failed, and the user
// could not free the space. The data folder therefore holds a file of kSpaceReserveBytes that
// nothing reads, more than the log holds before it is copied; a deletion gives it back while
// it runs and it is made again afterwards, from whatever room there is then.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vellumark {

inline constexpr std::string_view kSpaceReserveName = "space.reserve";
inline constexpr std::uint64_t kSpaceReserveBytes = 48u << 20;

// Makes the reserve in `data_dir`, or grows it back to kSpaceReserveBytes: as much of it as
// the disk has room for (the rest another time). Never fails; answers the bytes it holds.
std::uint64_t keep_space_reserve(const std::filesystem::path& data_dir);

// Gives the reserve back for the object's life, and then makes it again; a data folder
// without a reserve stays without one.
class RoomToForget {
 public:
  explicit RoomToForget(std::filesystem::path data_dir);
  ~RoomToForget();
  RoomToForget(const RoomToForget&) = delete;
  RoomToForget& operator=(const RoomToForget&) = delete;

 private:
  std::filesystem::path data_dir_;
  bool held_ = false;
};

}  // namespace vellumark
