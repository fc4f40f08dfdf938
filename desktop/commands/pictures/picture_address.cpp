/*
 * Sorts a request path by its prefix, then turns what follows into an event id or an absolute
 * path, or refuses it whole. A path is cut at its slashes while still encoded; each piece is then
 * decoded once and checked in its decoded form, so an escape cannot add a separator or a climbing
 * name. No state is kept and the file system is not asked.
 */
#include "desktop/commands/pictures/picture_address.h"

#include <charconv>

namespace vellumark::app {
namespace {

// The closing slash is part of each prefix, so "/thumbs/12" does not match; decode_path puts back
// the leading slash of the path it builds.
constexpr std::string_view kThumb = "/thumb/";
constexpr std::string_view kLibThumb = "/lib-thumb/";
constexpr std::string_view kIcon = "/icon/";

// PATH_MAX and NAME_MAX of Linux.
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxName = 255;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One name of a path, its escapes decoded; none for a malformed escape or a name that is
// empty, "." or "..", or holds a slash or a NUL byte.
std::optional<std::string> decode_name(std::string_view segment) {
  std::string name;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '%') {
      // Both digits must lie inside the segment: in "a%2" the escape starts at 1, and 1 + 2
      // reaches the size 3.
      if (i + 2 >= segment.size()) return std::nullopt;
      const int hi = hex_value(segment[i + 1]);
      const int lo = hex_value(segment[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '/' || c == '\0') return std::nullopt;
    name += c;
    // Counts decoded bytes: "%C3%A9" takes two of the 255.
    if (name.size() > kMaxName) return std::nullopt;
  }
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// The absolute path that `rest` (what follows the address's prefix) writes.
std::optional<std::string> decode_path(std::string_view rest) {
  std::string path;
  for (;;) {
    const std::size_t slash = rest.find('/');
    auto name = decode_name(rest.substr(0, slash));
    if (!name) return std::nullopt;
    path += '/';
    path += *name;
    if (path.size() > kMaxPath) return std::nullopt;
    // After a closing slash `rest` is empty, and decode_name refuses that on the next turn.
    if (slash == std::string_view::npos) return path;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<std::int64_t> decode_id(std::string_view digits) {
  // The largest int64_t has 19 digits; a 19-digit number above it is left to from_chars, which
  // reports it out of range. Leading zeros count as digits, so "012" gives 12.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  // Needed before from_chars, which would accept a minus sign.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size() || id < 1) return std::nullopt;
  return id;
}

}  // namespace

bool is_picture_address(std::string_view request_path) {
  return request_path.starts_with(kThumb) || request_path.starts_with(kLibThumb) ||
         request_path.starts_with(kIcon);
}

std::optional<PictureAddress> read_picture_address(std::string_view request_path) {
  PictureAddress address;
  if (request_path.starts_with(kThumb)) {
    auto id = decode_id(request_path.substr(kThumb.size()));
    if (!id) return std::nullopt;
    address.kind = PictureAddress::Kind::event_thumbnail;
    address.event_id = *id;
    return address;
  }
  const bool file = request_path.starts_with(kLibThumb);
  if (!file && !request_path.starts_with(kIcon)) return std::nullopt;
  auto path = decode_path(request_path.substr(file ? kLibThumb.size() : kIcon.size()));
  if (!path) return std::nullopt;
  address.kind = file ? PictureAddress::Kind::file_thumbnail : PictureAddress::Kind::app_icon;
  address.path = std::move(*path);
  return address;
}

}  // namespace vellumark::app
