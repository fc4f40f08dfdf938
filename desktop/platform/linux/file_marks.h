#pragma once
// File marks read from extended attributes. Browsers and download tools on Linux write the
// download's address and referring page as "user.xdg.origin.url" and "user.xdg.referrer.url";
// files that came from a Mac may carry the property-list attribute
// "com.apple.metadata:kMDItemWhereFroms" (an array of the address and the referrer) and the
// screen-capture mark "com.apple.metadata:kMDItemIsScreenCapture". (Linux lets programs
// write only "user." names, so those two are found only where a file system keeps them.)

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/platform/file_marks.h"

namespace vellumark::app {

class XattrFileMarks final : public FileMarks {
 public:
  // The freedesktop attributes first; the property list when the address is missing there.
  std::optional<DownloadSource> download_source(const std::filesystem::path& path) override;
  // The screen-capture attribute is present with at least one byte (its value is not read).
  bool has_screen_capture_mark(const std::filesystem::path& path) override;
};

// One extended attribute of a file (links followed); none when it is absent, empty, or
// cannot be read, or when the path or the name holds a NUL byte.
std::optional<std::vector<std::uint8_t>> read_xattr(const std::filesystem::path& path,
                                                    std::string_view name);

// Reads the where-from property list (binary "bplist00" or XML): an address only when the
// top-level value is an array whose first element is a string; the referrer is the second
// element when it is a string. None for anything else.
std::optional<DownloadSource> where_froms_from_plist(std::span<const std::uint8_t> bytes);

}  // namespace vellumark::app
