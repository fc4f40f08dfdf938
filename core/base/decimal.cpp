/*
 * Checks the form of a text first and only then lets std::from_chars convert it, which leaves
 * from_chars to find values out of range.
 */
#include "core/base/decimal.h"

#include <charconv>
#include <string>

namespace vellumark {
namespace {

bool all_digits(std::string_view text) {
  // A lone sign arrives here as an empty text and would otherwise pass the loop.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 18446744073709551616 is one past the unsigned range, so ec is set and the result is none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    // Only one sign is cut: "+-1" leaves "-1", which all_digits refuses.
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  // from_chars reads the sign itself, so the most negative value stays in range.
  if (negative) return parse_digits<std::int64_t>("-" + std::string(text));
  return parse_digits<std::int64_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  return parse_digits<std::uint64_t>(text);
}

}  // namespace vellumark
