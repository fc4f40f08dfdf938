#pragma once
// Whether the text of a file shows something the user would not want to leave lying around:
// a payment card number, an identity document, a bank statement or a tax document.
//
// Only the first 20000 characters of a text are examined. The patterns are compiled once, on
// first use, and shared read-only, so any thread may call detect_sensitive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumark {

enum class SensitiveKind : std::uint8_t { card = 0, id = 1, bank_statement = 2, tax_document = 3 };

// The fixed message shown to the user for a kind ("Shows a card number" ...).
std::string_view sensitive_message(SensitiveKind kind);

struct Sensitivity {
  SensitiveKind kind;
  std::string message;  // sensitive_message(kind)

  bool operator==(const Sensitivity&) const = default;
};

// The first kind found, tested in the order card, ID, bank statement, tax document; none
// when the text shows none of them (an empty or all-whitespace text included). A pattern
// search that cannot be completed counts as finding its kind, never as finding nothing.
std::optional<Sensitivity> detect_sensitive(std::string_view text);

// The check digit of payment card numbers (ISO/IEC 7812-1) over a text of ASCII digits.
bool passes_luhn(std::string_view digits);

}  // namespace vellumark
