/*
 * Turns bytes into Base64 text and back through one alphabet and a reverse table built from it at
 * compile time. Both directions gather a group in a 24-bit number, first byte or letter highest,
 * and cut it into 6-bit or 8-bit parts. The encoder treats an incomplete last group after its
 * loop, the decoder inside it. The decoder gives up at the first rule broken, so no partial result
 * gets out.
 */
#include "core/base/base64.h"

#include <array>
#include <cstdint>

namespace vellumark {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each letter; -1 for every byte that is none.
constexpr std::array<int, 256> letter_values() {
  std::array<int, 256> values{};
  for (int& v : values) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return values;
}

constexpr std::array<int, 256> kValues = letter_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, the exact final
  // length.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    // The missing bytes count as zero: a lone "b" (0x62) gives the indexes 24 and 32, so "Yg==".
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // The length is a non-zero multiple of four here, so size() - 2 is in range. A third "=" is not
  // counted and fails the table lookup below.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t letters = last ? 4 - padding : 4;
    std::uint32_t n = 0;
    for (size_t j = 0; j < 4; ++j) {
      int v = 0;
      if (j < letters) {
        v = kValues[static_cast<unsigned char>(text[i + j])];
        if (v < 0) return std::nullopt;
      }
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // A shorter last group must leave the bits it does not use at zero, or two texts would
    // give the same bytes.
    if (letters == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    // "Zm9=" gives n = 0x666F40, whose low byte 0x40 is not zero, so it is refused.
    if (letters == 3 && (n & 0xFF) != 0) return std::nullopt;
    out += static_cast<char>(n >> 16);
    if (letters >= 3) out += static_cast<char>((n >> 8) & 0xFF);
    if (letters == 4) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace vellumark
