#pragma once
// SHA-256 digests and the standard Base64 encoding (RFC 4648, with "+", "/" and "="
// padding): the content hashes of files, cache keys, and pictures sent to the pages as data
// URLs.
//
// Pure apart from the digest's state; none fails.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellumark {

// A SHA-256 digest fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed; the object is then spent.
  std::array<std::uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The bytes as lower-case hexadecimal digits.
std::string hex_lower(std::string_view bytes);
template <std::size_t N>
std::string hex_lower(const std::array<std::uint8_t, N>& bytes) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

std::string base64(std::string_view bytes);

// "data:{mime};base64," followed by the bytes in Base64.
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace vellumark
