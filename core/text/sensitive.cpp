/*
 * Runs four tests over the head of a text and turns the first that succeeds into a Sensitivity
 * with its fixed message. Number shapes too common to stand alone count only beside a telling word
 * found anywhere in the head. The compiled patterns are the one piece of shared state, and the
 * searches reach them through patterns().
 */
#include "core/text/sensitive.h"

#include <array>

#include "core/base/regex.h"
#include "core/base/unicode.h"

namespace vellumark {

namespace {

constexpr size_t kHeadChars = 20000;

struct Patterns {
  // Twelve to eighteen digits, each with at most one space or hyphen after it, then a last digit:
  // 13 to 19 in all. "4111 1111 1111 1111" is fifteen repeats and the final 1.
  Regex card_run{R"((?:\d[ \-]?){12,18}\d)"};
  // Anchored because it is tried on one card_run match, not on the whole head.
  Regex grouped_card{R"(^\d{4}[ \-]\d{4}[ \-]\d{4}[ \-]\d{1,4}$)"};
  Regex card_words{
      R"((?i)\b(card|visa|mastercard|rupay|amex|american express|cvv|cvc|valid thru|debit|credit)\b)"};
  Regex id_words{
      R"((?i)\b(passport|driving licen[cs]e|driver'?s licen[cs]e|aadhaar|aadhar|uidai|pan card|permanent account number|national id|identity card|voter id|social security)\b)"};
  Regex national_id{R"(\b\d{4}\s\d{4}\s\d{4}\b)"};
  Regex tax_account{R"(\b[A-Z]{5}\d{4}[A-Z]\b)"};
  Regex passport_number{R"(\b[A-Z]\d{7}\b)"};
  Regex social_security{R"(\b\d{3}-\d{2}-\d{4}\b)"};
  Regex long_id{R"(\b[A-Z]{0,3}[ -]?\d{8,}\b)"};
  Regex tax_forms{
      R"((?i)\b(form[ \-]?16|form[ \-]?26as|itr[ \-]?[1-7v]?|income tax return|tax return|w-?2|p60)\b)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Must stay lower case, since they are looked up in a lower-cased copy of the head.
constexpr std::array<std::string_view, 9> kBankWords{
    "statement",       "account number", "a/c no",     "ifsc",   "closing balance",
    "opening balance", "balance",        "withdrawal", "deposit"};

// Each test below tells whether the head shows its kind. A search that the pattern engine
// gave up on counts as a finding: it must never let a text pass as harmless unread.
bool found(const Regex& pattern, std::string_view text) {
  auto hit = pattern.try_search(text);
  return !hit || *hit;
}

bool has_card_number(std::string_view head) {
  const Patterns& p = patterns();
  const bool card_words = found(p.card_words, head);
  auto runs = p.card_run.try_find_all(head);
  if (!runs) return true;
  for (const RegexMatch& m : *runs) {
    // \d also matches other scripts' digits; only the ASCII ones make a card number.
    std::string digits;
    for (char c : m.group()) {
      if (c >= '0' && c <= '9') digits += c;
    }
    // The length is checked again because dropping other scripts' digits can leave fewer than 13,
    // even none, and passes_luhn accepts an empty string.
    if (digits.size() < 13 || digits.size() > 19 || !passes_luhn(digits)) continue;
    if (card_words || found(p.grouped_card, m.group())) return true;
  }
  return false;
}

bool looks_like_id(std::string_view head) {
  const Patterns& p = patterns();
  if (found(p.tax_account, head) || found(p.social_security, head)) return true;
  // The remaining forms are plain digit groups or short codes, so they need an ID word as well.
  if (!found(p.id_words, head)) return false;
  return found(p.national_id, head) || found(p.passport_number, head) || found(p.long_id, head);
}

bool looks_like_bank_statement(std::string_view head) {
  std::string lower = to_lower(head);
  int words = 0;
  // Overlapping entries each count: "closing balance" also scores "balance", so with "statement"
  // it already reaches three.
  for (std::string_view w : kBankWords)
    if (lower.find(w) != std::string::npos) ++words;
  if (words < 3) return false;
  if (lower.find("statement") != std::string::npos) return true;
  return lower.find("ifsc") != std::string::npos && lower.find("account") != std::string::npos;
}

Sensitivity make(SensitiveKind kind) {
  return {kind, std::string(sensitive_message(kind))};
}

}  // namespace

// ISO/IEC 7812-1: from the rightmost digit, every second digit doubled (less 9 above 9).
bool passes_luhn(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  // The decrement sits in the test so that the unsigned index stops at 0 without wrapping inside
  // the body. For 4111111111111111 the doubled digits give 8 + 7 * 2 = 22 and the others 8, so the
  // sum 30 passes.
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

std::string_view sensitive_message(SensitiveKind kind) {
  switch (kind) {
    case SensitiveKind::card:
      return "Shows a card number";
    case SensitiveKind::id:
      return "Looks like an ID";
    case SensitiveKind::bank_statement:
      return "Looks like a bank statement";
    case SensitiveKind::tax_document:
      return "Looks like a tax document";
  }
  return "";
}

std::optional<Sensitivity> detect_sensitive(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  // Taken from the untrimmed text, so leading white space uses up part of the limit.
  std::string_view head = take_chars(text, kHeadChars);
  if (has_card_number(head)) return make(SensitiveKind::card);
  if (looks_like_id(head)) return make(SensitiveKind::id);
  if (looks_like_bank_statement(head)) return make(SensitiveKind::bank_statement);
  if (found(patterns().tax_forms, head)) return make(SensitiveKind::tax_document);
  return std::nullopt;
}

}  // namespace vellumark
