#include "core/base/path_text.h"

#include <cstdint>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// The code points that stand for single bytes: U+10FF80 to U+10FFFF for 0x80 to 0xFF.
constexpr char32_t kByteBase = 0x10FF00;
constexpr char32_t kFirstByteChar = kByteBase + 0x80;

bool stands_for_a_byte(char32_t c) {
  return c >= kFirstByteChar && c <= 0x10FFFF;
}

// The character at `pos` when the bytes there are a valid UTF-8 sequence; `length` its bytes.
bool valid_char_at(std::string_view text, size_t pos, char32_t& c, size_t& length) {
  size_t next = pos;
  c = decode_utf8(text, next);
  length = next - pos;
  // The decoder gives U+FFFD for a byte that begins no valid sequence; a real U+FFFD takes
  // three bytes.
  return c != 0xFFFD || length == 3;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t c = 0;
    size_t length = 0;
    if (valid_char_at(bytes, pos, c, length) && !stands_for_a_byte(c)) {
      text.append(bytes, pos, length);
      pos += length;
      continue;
    }
    // An invalid byte, or each byte of a character that would read as one.
    const size_t count = stands_for_a_byte(c) && length == 4 ? 4 : 1;
    for (size_t i = 0; i < count; ++i)
      append_utf8(text, kByteBase + static_cast<std::uint8_t>(bytes[pos + i]));
    pos += count;
  }
  return text;
}

std::filesystem::path path_from_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = 0;
    if (valid_char_at(text, pos, c, length) && stands_for_a_byte(c)) {
      bytes += static_cast<char>(c - kByteBase);
    } else {
      bytes.append(text.substr(pos, length == 0 ? 1 : length));
    }
    pos += length == 0 ? 1 : length;
  }
  return std::filesystem::path(std::move(bytes));
}

}  // namespace vellumark
