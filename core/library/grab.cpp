#include "core/library/grab.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/record/redact.h"
#include "core/text/dates.h"
#include "core/text/sensitive.h"

namespace vellumark {
namespace {

struct Patterns {
  Regex card_digits{R"((?:\d[ \-]?){12,18}\d)"};
  Regex amount{R"((?i)(?:[₹$€£]|\b(?:rs\.?|inr|usd|eur|gbp))\s?\d[\d,]*(?:\.\d{1,2})?)"};
  Regex link{R"((?i)\b(?:https?://|www\.)[^\s<>"')]+)"};
  Regex email{R"((?i)\b[a-z0-9._%+\-]+@[a-z0-9.\-]+\.[a-z]{2,}\b)"};
  Regex phone{R"((?:\+\d{1,3}[\s\-]?)?(?:\(?\d{2,5}\)?[\s\-]?)?\d{3,5}[\s\-]?\d{4,5})"};
  Regex reference{
      R"((?i)\b(?:order|ref(?:erence)?|tracking|txn|transaction|booking|awb|invoice|receipt|confirmation|case)\s*(?:no\.?|number|id|#)?\s*[:#\-]?\s*([A-Z0-9][A-Z0-9\-]{4,24})\b)"};
  Regex short_code{R"(^[A-Za-z]{1,6}[\-]?\d{3,}$)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::string ascii_digits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// The text with every Luhn-valid run of 13 to 19 digits turned into as many spaces as it
// has bytes, so no offset moves; none when the search for them could not be completed.
std::optional<std::string> mask_card_numbers(std::string_view text) {
  auto runs = patterns().card_digits.try_find_all(text);
  if (!runs) return std::nullopt;
  std::string masked(text);
  for (const RegexMatch& m : *runs) {
    std::string digits = ascii_digits(m.group());
    if (digits.size() < 13 || digits.size() > 19 || !passes_luhn(digits)) continue;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(m.start()),
              masked.begin() + static_cast<std::ptrdiff_t>(m.end()), ' ');
  }
  return masked;
}

void push_dates(std::vector<GrabChip>& chips, std::string_view text) {
  struct Found {
    std::size_t start;
    std::string_view text;
  };
  std::vector<Found> found;
  for (DateForm form :
       {DateForm::numeric, DateForm::iso, DateForm::day_month_year, DateForm::month_day_year})
    for (const RegexMatch& m : date_form_pattern(form).find_all(text))
      if (find_dates(m.group())) found.push_back({m.start(), m.group()});
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.start < b.start; });
  // A date written twice is one chip; the set keeps the check linear in long texts.
  std::vector<std::string_view> kept;
  std::unordered_set<std::string_view> seen;
  for (const Found& f : found)
    if (seen.insert(f.text).second) kept.push_back(f.text);
  for (std::string_view date : kept) {
    if (chips.size() >= kMaxGrabChips) return;
    push_chip(chips, "date", date, true);
  }
}

std::string_view without_trailing_marks(std::string_view link) {
  while (!link.empty() && std::string_view(".,;:!?").find(link.back()) != std::string_view::npos)
    link.remove_suffix(1);
  return link;
}

// A phone number has 9 to 13 digits, no comma (that is an amount), is not the start of an
// e-mail address and is not inside one.
bool is_phone(std::string_view text, const RegexMatch& m) {
  std::string_view value = m.group();
  std::size_t digits = ascii_digits(value).size();
  if (digits < 9 || digits > 13) return false;
  if (value.find(',') != std::string_view::npos) return false;
  if (m.end() < text.size() && text[m.end()] == '@') return false;
  return !patterns().email.search(value);
}

}  // namespace

void push_chip(std::vector<GrabChip>& chips, std::string_view kind, std::string_view value,
               bool test_secret) {
  std::string_view trimmed = trim(value);
  if (trimmed.empty()) return;
  for (const GrabChip& chip : chips)
    if (chip.value == trimmed) return;
  if (test_secret && !sanitize_copied_text(trimmed)) return;
  chips.push_back({std::string(kind), std::string(trimmed)});
}

std::vector<GrabChip> grab_chips(std::string_view original) {
  const Patterns& p = patterns();
  // A text whose card numbers could not all be found offers no chips at all.
  const std::optional<std::string> masked = mask_card_numbers(original);
  if (!masked) return {};
  const std::string& text = *masked;
  std::vector<GrabChip> chips;
  // Chips are only ever appended and the first kMaxGrabChips kept, so once the list is full
  // nothing later can show: a text full of numbers costs no more than its matches.
  auto full = [&] { return chips.size() >= kMaxGrabChips; };

  for (const RegexMatch& m : p.amount.find_all(text)) {
    if (full()) return chips;
    push_chip(chips, "amount", m.group(), true);
  }
  push_dates(chips, text);
  for (const RegexMatch& m : p.link.find_all(text)) {
    if (full()) return chips;
    push_chip(chips, "link", without_trailing_marks(m.group()), true);
  }
  for (const RegexMatch& m : p.email.find_all(text)) {
    if (full()) return chips;
    push_chip(chips, "email", m.group(), true);
  }
  for (const RegexMatch& m : p.phone.find_all(text)) {
    if (full()) return chips;
    if (is_phone(text, m)) push_chip(chips, "phone", m.group(), true);
  }
  for (const RegexMatch& m : p.reference.find_all(text)) {
    if (full()) return chips;
    std::string_view code = m.group(1);
    if (ascii_digits(code).empty()) continue;
    if (p.short_code.full_match(code) || sanitize_copied_text(code))
      push_chip(chips, "reference", code, false);
  }
  if (chips.size() > kMaxGrabChips) chips.resize(kMaxGrabChips);
  return chips;
}

OrderedJson to_json(const std::vector<GrabChip>& chips) {
  OrderedJson list = OrderedJson::array();
  for (const GrabChip& chip : chips) {
    OrderedJson j;
    j["kind"] = chip.kind;
    j["value"] = chip.value;
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace vellumark
