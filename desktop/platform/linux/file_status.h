#pragma once
// File status through statx, which gives the birth time on the file systems that keep one
// (ext4, btrfs, xfs, tmpfs).

#include "desktop/platform/file_status.h"

namespace vellumark::app {

class StatxFileStatus final : public FileStatusReader {
 public:
  std::optional<FileStatus> status(const std::filesystem::path& path) override;
};

}  // namespace vellumark::app
