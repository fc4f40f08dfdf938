#pragma once
// The quick window's instant answers: arithmetic on a typed line, and conversions between
// units of one dimension.
//
// Both entry points are pure functions of the text and safe on any input the user types:
// a line that is not for them (garbage, a word, a division by zero, an overflow, nesting
// beyond any line the calculator accepts) gives nothing, never a failure. They may run on
// any thread; the unit table is built once and then shared read-only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

// The three texts of an instant answer: what the window shows as the result, the question
// as it reads back to the user, and the form that goes to the clipboard.
struct CalcAnswer {
  std::string value;
  std::string expression;
  std::string copy;
};

// The arithmetic of a line, or nothing when the line is not a calculation (at most 200
// bytes once trimmed).
std::optional<CalcAnswer> calc_evaluate(std::string_view text);

// "10 km in miles", "100 f to c", "2 degrees celsius in fahrenheit?": the conversion, or
// nothing when the line is not one (unknown unit, same unit, different dimensions, a
// result too large for a double, a line longer than 200 bytes).
std::optional<CalcAnswer> convert_units(std::string_view text);

// Display text of a number: exponent form below 1e-6 and from 1e15 on (shortest digits
// that read back as the number), otherwise at most 10 decimals with "," grouping of the
// integer digits. Not-a-number and infinities give the empty text.
std::string format_number(double x);
// The display text without its "," signs, as it goes to the clipboard.
std::string copy_number(double x);

// ---- The unit table ----

enum class Dimension { length, mass, temperature, data, volume, time, speed, area };

// One row of the unit table. For temperature `factor` is a scale code (0 Celsius,
// 1 Fahrenheit, 2 Kelvin); otherwise it is the unit's size in the dimension's base unit
// (metre, gram, byte, litre, second, metre per second, square metre).
struct Unit {
  std::vector<std::string_view> aliases;  // lower-case names that select the row
  std::string_view singular;
  std::string_view plural;
  double factor;
  Dimension dimension;
};

// The rows in lookup order.
std::span<const Unit> unit_table();

// The first row whose aliases hold the text once trimmed, stripped of trailing dots,
// lower-cased and freed of "degree(s)"/"deg" words; null when none. The pointer is into
// the shared table, so two lookups name the same unit exactly when the pointers are equal.
const Unit* find_unit(std::string_view text);

// ---- The expression parser (exposed for its tests) ----

struct ExprToken {
  enum class Kind { number, op, open, close, percent };
  Kind kind;
  double number = 0;  // for number
  char op = 0;        // for op: one of + - * / ^
};

// A read position over a token list. `depth` counts the nested parses in progress; the
// parse gives up beyond kMaxExprDepth so that no input can exhaust the stack.
struct ExprCursor {
  std::span<const ExprToken> tokens;
  size_t pos = 0;
  int depth = 0;
};
inline constexpr int kMaxExprDepth = 256;

// A parsed value; `percent` is set when it came from a trailing "%", which makes
// "200 + 10%" add ten per cent of 200.
struct ExprValue {
  double value;
  bool percent;
};

// The tokens of a line, or nothing when it holds a sign the calculator does not know or a
// number that does not read.
std::optional<std::vector<ExprToken>> tokenize_expression(std::string_view text);

// The recursive parser, lowest precedence first: sums, products, right-associative powers,
// factors (numbers, signs, parentheses, percents). Each gives nothing on failure and
// advances the cursor past what it read.
std::optional<ExprValue> parse_expr(ExprCursor& cursor);
std::optional<ExprValue> parse_term(ExprCursor& cursor);
std::optional<ExprValue> parse_power(ExprCursor& cursor);
std::optional<ExprValue> parse_factor(ExprCursor& cursor);

}  // namespace vellumark
