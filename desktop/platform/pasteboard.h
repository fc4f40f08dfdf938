#pragma once
// The system clipboard as the clipboard collector reads it: a change counter, the types on
// offer, pictures as PNG or TIFF bytes, text, and the raw bytes of any one type. (The pages'
// reading and writing of text is the Clipboard facility, clipboard.h.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::app {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // A number that moves whenever the clipboard's content is replaced; only changes of it
  // mean anything. Cheap: asked once a second.
  virtual std::int64_t change_count() = 0;

  // The types on offer now, by this system's names. Empty when there is nothing or the
  // clipboard does not answer in time.
  virtual std::vector<std::string> types() = 0;
  // The bytes offered under one type; none when it is absent, empty or late.
  virtual std::optional<std::vector<std::uint8_t>> data(std::string_view type) = 0;
  // The picture as offered in PNG form, or in TIFF form; none when not offered, empty or
  // late.
  virtual std::optional<std::vector<std::uint8_t>> png() = 0;
  virtual std::optional<std::vector<std::uint8_t>> tiff() = 0;
  // The text as UTF-8; none when there is none.
  virtual std::optional<std::string> text() = 0;
};

}  // namespace vellumark::app
