/*
 * Finds where a file was downloaded from, and whether it is a screen capture, by its extended
 * attributes. All reads go through read_xattr, which bounds the size and turns every failure into
 * none, so callers cannot tell an absent mark from an unreadable one. Text attributes are made
 * valid UTF-8; the property list goes to a parser that works on bytes alone and so can be used
 * without a file.
 */
#include "desktop/platform/linux/file_marks.h"

#include <plist/plist.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/unicode.h"

namespace vellumark::app {

namespace {

constexpr std::string_view kOriginUrl = "user.xdg.origin.url";
constexpr std::string_view kReferrerUrl = "user.xdg.referrer.url";
constexpr std::string_view kWhereFroms = "com.apple.metadata:kMDItemWhereFroms";
constexpr std::string_view kScreenCapture = "com.apple.metadata:kMDItemIsScreenCapture";

// Attributes larger than this are not download marks; they are not read.
constexpr std::size_t kMaxAttribute = 1 << 20;

std::optional<std::string> text_xattr(const std::filesystem::path& path, std::string_view name) {
  auto bytes = read_xattr(path, name);
  if (!bytes) return std::nullopt;
  return to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<std::string> plist_string(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  // Copied out first, because the library allocated `value` and it is freed on the next line.
  std::string text = to_valid_utf8(value);
  std::free(value);
  return text;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_xattr(const std::filesystem::path& path,
                                                    std::string_view name) {
  const std::string& p = path.native();
  const std::string n(name);
  // c_str() ends at the first NUL, so such a path or name would reach a different file or
  // attribute.
  if (p.find('\0') != std::string::npos || n.find('\0') != std::string::npos) return std::nullopt;
  // The attribute may change between the two calls: read again while it grew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = ::getxattr(p.c_str(), n.c_str(), nullptr, 0);
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxAttribute) return std::nullopt;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(p.c_str(), n.c_str(), buffer.data(), buffer.size());
    // ERANGE means the value outgrew the buffer after it was measured; after three such rounds the
    // result is none.
    if (got < 0 && errno == ERANGE) continue;
    if (got <= 0) return std::nullopt;
    // The value may also have shrunk since it was measured, so the unused tail is cut off.
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }
  return std::nullopt;
}

std::optional<DownloadSource> where_froms_from_plist(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxAttribute) return std::nullopt;
  plist_t root = nullptr;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  // The limit checked above, 1 << 20 bytes, keeps this narrowing from losing anything.
  const auto length = static_cast<std::uint32_t>(bytes.size());
  // Binary lists begin with "bplist00"; everything else is tried as XML.
  if (bytes.size() >= 8 && std::string_view(data, 8) == "bplist00") {
    plist_from_bin(data, length, &root);
  } else {
    plist_from_xml(data, length, &root);
  }
  if (root == nullptr) return std::nullopt;
  std::optional<DownloadSource> source;
  if (plist_get_node_type(root) == PLIST_ARRAY && plist_array_get_size(root) > 0) {
    if (auto address = plist_string(plist_array_get_item(root, 0))) {
      source = DownloadSource{*address, std::nullopt};
      // A second element of another type leaves the referrer empty but keeps the address.
      if (plist_array_get_size(root) > 1)
        source->referrer = plist_string(plist_array_get_item(root, 1));
    }
  }
  // The items belong to `root` and go with it; `source` holds its own copies of the strings.
  plist_free(root);
  return source;
}

std::optional<DownloadSource> XattrFileMarks::download_source(const std::filesystem::path& path) {
  // A referrer without an address does not count here: the property list is tried instead.
  if (auto address = text_xattr(path, kOriginUrl)) {
    return DownloadSource{*address, text_xattr(path, kReferrerUrl)};
  }
  auto list = read_xattr(path, kWhereFroms);
  if (!list) return std::nullopt;
  return where_froms_from_plist(*list);
}

bool XattrFileMarks::has_screen_capture_mark(const std::filesystem::path& path) {
  return read_xattr(path, kScreenCapture).has_value();
}

}  // namespace vellumark::app
