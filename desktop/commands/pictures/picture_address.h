#pragma once
// The addresses of the pictures that the page server makes, on the application's own
// origin beside the pages' files, and their reading:
//
//   /thumb/<id>        the stored thumbnail of the event with that id (decimal digits)
//   /lib-thumb/<path>  a thumbnail of the picture file at the absolute path <path>, written
//                      with each of its names percent-encoded as one path segment
//                      ("/lib-thumb/home/alex/My%20Pictures/a.png" names
//                      "/home/alex/My Pictures/a.png")
//   /icon/<path>       the icon of the application whose entry file is at <path>, written
//                      the same way
//
// Reading an address only says which picture it names; whether that picture may be made
// (a file the memory lists, an application the bar lists) is the server's to check
// (page_pictures.h). A path read here is absolute, at most 4,096 bytes long, with no empty
// name, no "." or ".." name, no NUL byte and no slash inside a name: an escape that would
// give one of those (an encoded slash, "%2E%2E", "%00") or a malformed escape names
// nothing. Pure text work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumark::app {

struct PictureAddress {
  enum class Kind { event_thumbnail, file_thumbnail, app_icon };
  Kind kind = Kind::event_thumbnail;
  std::int64_t event_id = 0;  // event_thumbnail: at least 1
  std::string path;           // file_thumbnail, app_icon: the absolute path

  bool operator==(const PictureAddress&) const = default;
};

// Whether a request's path lies under one of the three addresses: such a request is the
// picture server's, never a file of the pages, whether or not it names a picture.
bool is_picture_address(std::string_view request_path);

// The picture a request's path (percent-encoded as it came, without its query) names;
// none when it names nothing (see above).
std::optional<PictureAddress> read_picture_address(std::string_view request_path);

}  // namespace vellumark::app
