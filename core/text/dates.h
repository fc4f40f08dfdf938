#pragma once
// Calendar dates and money amounts in free document text (extracted PDF and document text,
// text recognised in a picture).
//
// Pure functions; the patterns are compiled once on first use and shared read-only, so
// every function here is safe to call from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/regex.h"
#include "core/base/time.h"

namespace vellumark {

// The first calendar date written in a text.
struct FoundDate {
  std::size_t start = 0;  // byte offsets into the searched text, half-open, covering the
  std::size_t end = 0;    // whole written date (ordinal suffixes and separators included)
  Date date;
};

// The total of a bill or receipt.
struct FoundAmount {
  std::string amount;   // display form, see format_amount
  std::string snippet;  // the words around the amount (excerpt rule below)
};

// Finds the first date written as day-month-year ("5th March, 2025", "5-Mar-2025"),
// month-day-year ("March 5, 2025"), ISO ("2025-03-05") or numbers ("13.03.2025"). Each
// form contributes only its first match; of those that make a real date the one starting
// first wins, ties going to the forms in that order. A numeric date whose day and month
// cannot be told apart ("03/04/2025") gives nothing. Years are any four digits.
std::optional<FoundDate> find_dates(std::string_view text);

// The four written forms of a date that find_dates reads, for callers that want every date
// written in a text rather than the first one. A match is only a candidate: find_dates on
// its text tells whether it is a real date.
enum class DateForm { day_month_year, month_day_year, iso, numeric };
const Regex& date_form_pattern(DateForm form);

// The money pattern: group 1 the currency mark (rs, rs., inr, usd, eur, gbp or one of
// ₹ $ € £), group 2 the number as written.
const Regex& currency_pattern();

// The mark turned into its sign (rs, rs., inr → ₹; usd → $; eur → €; gbp → £; any case),
// other marks as written, immediately followed by the number as written: "Rs. 1,250.00"
// gives "₹1,250.00".
std::string format_amount(std::string_view mark, std::string_view number);

// An amount written right after a total label ("Total due: $615.00"): the label's match
// and the amount's, as byte offsets into the text, and the amount's display form.
struct LabelledAmount {
  std::size_t label_start = 0;
  std::size_t label_end = 0;
  std::size_t amount_start = 0;
  std::size_t amount_end = 0;
  std::string amount;
};

// Every total label ("total", "amount due", ...) whose first amount within the next 40
// bytes starts at most 20 bytes after it, in text order.
std::vector<LabelledAmount> labelled_amounts(std::string_view text);

// The amount after the last total label ("total", "amount due", ...) whose amount starts
// within 20 bytes of it; failing that, the one amount of the text when every amount in it
// is the same; otherwise none.
std::optional<FoundAmount> find_total_amount(std::string_view text);

// An excerpt of text[start, end): the ends moved outward to character boundaries and kept
// inside the text, white space trimmed, cut to at most 160 bytes (on a character boundary),
// line feeds turned into spaces.
std::string excerpt(std::string_view text, std::size_t start, std::size_t end);

}  // namespace vellumark
