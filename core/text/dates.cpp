/*
 * Finds dates and money amounts in text by regular expressions. find_dates tries four written
 * forms and keeps the valid date that starts earliest; find_total_amount prefers an amount that
 * follows a label such as "total" and otherwise accepts a text that names one amount only. Both
 * report byte offsets or excerpts of the given text, and format_amount brings amounts to one
 * spelling so that they can be compared. The patterns are built on first use and then shared.
 */
#include "core/text/dates.h"

#include <array>
#include <charconv>
#include <string>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// The inner groups do not capture, so in the patterns built from this the month is one group and
// the day and year keep their numbers, which date_of relies on.
constexpr std::string_view kMonths =
    "jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|jun(?:e)?|jul(?:y)?|aug(?:ust)?|"
    "sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?";

// The four written forms, tried in this order.
enum class Form { kDayMonthYear, kMonthDayYear, kIso, kNumeric };

// The array is indexed by the enumerator's value, so its entries must stand in the order of Form.
// The patterns check shape only: a day of 45 matches here and is refused by make_date.
const Regex& form_pattern(Form form) {
  static const std::array<Regex, 4> kPatterns = {
      Regex("(?i)\\b(\\d{1,2})(?:st|nd|rd|th)?[\\s\\-/]+(" + std::string(kMonths) +
            ")\\.?,?[\\s\\-/]+(\\d{4})\\b"),
      Regex("(?i)\\b(" + std::string(kMonths) +
            ")\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})\\b"),
      Regex("\\b(\\d{4})-(\\d{2})-(\\d{2})\\b"),
      Regex("\\b(\\d{1,2})[/.](\\d{1,2})[/.](\\d{4})\\b"),
  };
  return kPatterns[static_cast<size_t>(form)];
}

const Regex& total_label_pattern() {
  // The longer labels stand before "total" and "amount", so that "total amount" is taken as one
  // label. The word boundary keeps "subtotal" from counting as "total".
  static const Regex kPattern(
      "(?i)\\b(grand total|total amount|amount due|balance due|amount payable|total due|"
      "net payable|total|amount)\\b");
  return kPattern;
}

// Digits read as a number; none for digits outside ASCII, which \d also matches.
std::optional<unsigned> number(std::string_view digits) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An empty or overflowing number sets ec; the check of `end` refuses digits that were read only
  // in part.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// 1 to 12 for a month name matched by kMonths; none for a caseless match that does not
// lower-case to one of the names (such as a long s standing for "s").
std::optional<unsigned> month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string lower = to_lower(name);
  // The first three letters decide, so "Sept" and "September" both give 9.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (lower.starts_with(kNames[i])) return static_cast<unsigned>(i + 1);
  return std::nullopt;
}

// Takes optionals so that a part that could not be read ends here as no date. ok() refuses days
// the calendar lacks, such as 30 February. The patterns allow two digits for day and month and
// four for the year, which the chrono types can hold.
std::optional<Date> make_date(std::optional<unsigned> y, std::optional<unsigned> m,
                              std::optional<unsigned> d) {
  if (!y || !m || !d) return std::nullopt;
  Date date{std::chrono::year(static_cast<int>(*y)), std::chrono::month(*m), std::chrono::day(*d)};
  if (!date.ok()) return std::nullopt;
  return date;
}

// A numeric date decides its own order of day and month: whichever number is above 12 is
// the day; equal numbers are both; otherwise it cannot be told and there is no date.
std::optional<Date> numeric_date(unsigned first, unsigned second, std::optional<unsigned> year) {
  // 25/12/2024 and 12/25/2024 both give 25 December, 05/05/2024 gives 5 May, and 05/06/2024 gives
  // none. 13/13/2024 reaches the test for equal numbers and is refused by make_date, as there is
  // no month 13.
  if (first > 12 && second <= 12) return make_date(year, second, first);
  if (first <= 12 && second > 12) return make_date(year, first, second);
  if (first == second) return make_date(year, first, first);
  return std::nullopt;
}

std::optional<Date> date_of(Form form, const RegexMatch& m) {
  switch (form) {
    case Form::kDayMonthYear:
      return make_date(number(m.group(3)), month_number(m.group(2)), number(m.group(1)));
    case Form::kMonthDayYear:
      return make_date(number(m.group(3)), month_number(m.group(1)), number(m.group(2)));
    case Form::kIso:
      return make_date(number(m.group(1)), number(m.group(2)), number(m.group(3)));
    case Form::kNumeric: {
      auto first = number(m.group(1));
      auto second = number(m.group(2));
      if (!first || !second) return std::nullopt;
      return numeric_date(*first, *second, number(m.group(3)));
    }
  }
  return std::nullopt;
}

}  // namespace

// Each form offers its first match only, and drops out when that is no valid date. In "due
// 05/06/2024, sent 3 May 2024" the numeric date cannot be told, so the result is 3 May.
std::optional<FoundDate> find_dates(std::string_view text) {
  std::optional<FoundDate> best;
  for (Form form : {Form::kDayMonthYear, Form::kMonthDayYear, Form::kIso, Form::kNumeric}) {
    auto m = form_pattern(form).find(text);
    if (!m) continue;
    auto date = date_of(form, *m);
    // Strictly earlier only: on equal starts the form tried first keeps its place.
    if (date && (!best || m->start() < best->start)) best = FoundDate{m->start(), m->end(), *date};
  }
  return best;
}

const Regex& date_form_pattern(DateForm form) {
  switch (form) {
    case DateForm::day_month_year:
      return form_pattern(Form::kDayMonthYear);
    case DateForm::month_day_year:
      return form_pattern(Form::kMonthDayYear);
    case DateForm::iso:
      return form_pattern(Form::kIso);
    case DateForm::numeric:
      break;
  }
  return form_pattern(Form::kNumeric);
}

// Group 1 is the mark and group 2 the number, and the mark must come first. Only the letter codes
// need a word boundary before them; a sign such as ₹ is not a word character, so a boundary there
// would demand a letter or digit in front.
const Regex& currency_pattern() {
  static const Regex kPattern(
      "(?i)((?:\\b(?:rs\\.?|inr|usd|eur|gbp))|[₹$€£])\\s?(\\d[\\d,]*(?:\\.\\d{1,2})?)");
  return kPattern;
}

// "Rs. 500", "INR 500" and "₹500" all become "₹500"; a mark that is already a sign is kept. The
// digits and commas stay as written.
std::string format_amount(std::string_view mark, std::string_view number) {
  std::string lower = to_lower(mark);
  std::string sign;
  if (lower == "rs." || lower == "inr" || lower == "rs")
    sign = "₹";
  else if (lower == "usd")
    sign = "$";
  else if (lower == "eur")
    sign = "€";
  else if (lower == "gbp")
    sign = "£";
  else
    sign = mark;
  return sign + std::string(number);
}

std::string excerpt(std::string_view text, size_t start, size_t end) {
  // `end` is limited first and `start` then against it, so callers may pass an end past the text
  // and substr still gets a valid range. Moving both to character boundaries keeps UTF-8
  // characters whole.
  end = ceil_char_boundary(text, std::min(end, text.size()));
  start = floor_char_boundary(text, std::min(start, end));
  std::string_view piece = trim(text.substr(start, end - start));
  // The limit is 160 bytes, less when the cut would split a character.
  piece = piece.substr(0, floor_char_boundary(piece, std::min<size_t>(piece.size(), 160)));
  std::string out(piece);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

std::vector<LabelledAmount> labelled_amounts(std::string_view text) {
  const Regex& currency = currency_pattern();
  std::vector<LabelledAmount> found;
  for (const RegexMatch& label : total_label_pattern().find_all(text)) {
    size_t from = label.end();
    // The window is wider than the 20 bytes within which an amount must start, so that one
    // starting late can still be read to its end.
    size_t to = ceil_char_boundary(text, std::min(text.size(), from + 40));
    auto m = currency.find(text.substr(from, to - from));
    if (!m || m->start() > 20) continue;
    // Offsets found in the window become offsets in the text by adding `from`. In "Total: ₹1,200"
    // the label ends at 5 and the match starts at 2, so the amount starts at byte 7.
    found.push_back(LabelledAmount{label.start(), label.end(), from + m->start(), from + m->end(),
                                   format_amount(m->group(1), m->group(2))});
  }
  return found;
}

std::optional<FoundAmount> find_total_amount(std::string_view text) {
  const Regex& currency = currency_pattern();
  // The last labelled amount wins.
  auto labelled = labelled_amounts(text);
  if (!labelled.empty()) {
    const LabelledAmount& last = labelled.back();
    // The offset is unsigned, so a label in the first 10 bytes must start the excerpt at 0 rather
    // than wrap around.
    size_t snippet_start = last.label_start >= 10 ? last.label_start - 10 : 0;
    return FoundAmount{last.amount, excerpt(text, snippet_start, last.amount_end)};
  }

  // No labelled total: a text that names one amount only (however often) has that total.
  auto matches = currency.find_all(text);
  if (matches.empty()) return std::nullopt;
  std::string first = format_amount(matches[0].group(1), matches[0].group(2));
  // Formatted amounts are compared, so "Rs 500" and "₹500" count as the same one; "$5" and "$6"
  // leave the total unknown.
  for (size_t i = 1; i < matches.size(); ++i)
    if (format_amount(matches[i].group(1), matches[i].group(2)) != first) return std::nullopt;
  size_t start = matches[0].start();
  return FoundAmount{first, excerpt(text, start >= 40 ? start - 40 : 0, matches[0].end() + 20)};
}

}  // namespace vellumark
