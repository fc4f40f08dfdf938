/*
 * Answers a typed line either as arithmetic or as a unit conversion, and gives nothing when the
 * line is neither. Arithmetic goes through a tokenizer into a recursive descent parser, whose
 * functions share one cursor holding the position and the nesting depth; sums call products,
 * products call powers, powers call factors, and a parenthesis leads back to sums. Conversions go
 * through a pattern and a table of units instead. Both paths end in the same number formatting,
 * which yields a grouped text to show and an ungrouped one to copy.
 */
#include "core/quick/calc.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/base/regex.h"
#include "core/base/unicode.h"

namespace vellumark {
namespace {

// A longer line is not a calculation or a conversion. This also bounds the work on a
// pasted text: the conversion pattern backtracks quadratically over long runs of spaces.
constexpr size_t kMaxLineBytes = 200;

// The two operator signs are compared with decoded code points, while the degree sign is compared
// with the start of a UTF-8 text, hence the different types.
constexpr char32_t kTimesSign = 0x00D7;
constexpr char32_t kDivisionSign = 0x00F7;
constexpr std::string_view kDegreeSign = "\u00B0";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The whole text read as a decimal floating-point number; nothing when any of it is left
// over or the value does not fit a double.
std::optional<double> read_decimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format knows no exponent, so "1e5" stops at the "e" and is refused by the end check,
  // as "1.2.3" is at its second point.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Words are letters that can't belong to arithmetic; "x" stays, as the times sign.
bool holds_word_letter(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = decode_utf8(s, pos);
    if (c == 'x' || c == 'X') continue;
    // The signs × and ÷ also lie above 0xA9 but are not alphabetic, so they pass.
    if (is_ascii_letter(c) || (c > 0xA9 && is_alphabetic(c))) return true;
  }
  return false;
}

// A line like "42", "-42" or "(42)" is a number, not a question: it needs an operator.
bool holds_operator(const std::vector<ExprToken>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const ExprToken& t = tokens[i];
    if (t.kind == ExprToken::Kind::percent) return true;
    if (t.kind != ExprToken::Kind::op) continue;
    // A sign in first place only belongs to its number. From the second token on it counts, so
    // "3-1" is a calculation, and "50%" is one through its percent alone.
    if ((t.op != '+' && t.op != '-') || i > 0) return true;
  }
  return false;
}

// Past the last token this is false, so the parsers' loops end there without a check of their own.
bool at_op(const ExprCursor& c, char op) {
  return c.pos < c.tokens.size() && c.tokens[c.pos].kind == ExprToken::Kind::op &&
         c.tokens[c.pos].op == op;
}

bool at_kind(const ExprCursor& c, ExprToken::Kind kind) {
  return c.pos < c.tokens.size() && c.tokens[c.pos].kind == kind;
}

// One more level of nesting for as long as it lives; `ok` is false past the limit.
class NestingGuard {
 public:
  // The count goes up even when the limit is passed, and the destructor always takes it back, so
  // every early return leaves the depth balanced. Create the guard before recursing and test `ok`
  // at once.
  explicit NestingGuard(ExprCursor& c) : cursor_(c) { ++cursor_.depth; }
  ~NestingGuard() { --cursor_.depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool ok() const { return cursor_.depth <= kMaxExprDepth; }

 private:
  ExprCursor& cursor_;
};

// Every "%" after a value divides it by 100 and marks it as a percentage.
ExprValue apply_percents(ExprCursor& c, ExprValue v) {
  // Percents stack: "50%%" is 0.005. The flag travels with the value so that `parse_expr` can
  // later take it as a share of its left side.
  while (at_kind(c, ExprToken::Kind::percent)) {
    v.value /= 100;
    v.percent = true;
    ++c.pos;
  }
  return v;
}

// The expression as it reads back: typed "*" and "/" become the spaced signs, and white
// space is collapsed to single spaces.
std::string display_expression(std::string_view s) {
  std::string spaced;
  spaced.reserve(s.size() * 2);
  for (char c : s) {
    // Only these two are respaced; a typed "x" or "×" is kept as it stands.
    if (c == '*')
      spaced += " \u00D7 ";
    else if (c == '/')
      spaced += " \u00F7 ";
    else
      spaced += c;
  }
  return collapse_white_space(spaced);
}

// Removes every occurrence and puts nothing in its place. The search resumes at the same index
// because the rest of the text has moved there. `what` must not be empty, since an empty text is
// found again without end.
std::string replace_all(std::string text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

// Groups the integer digits with "," every three from the right.
std::string group_thousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // For "1234567" commas go in before i = 1 and i = 4, where 6 and 3 digits remain, giving
    // "1,234,567". The input must be bare digits: with its sign, "-123" would become "-,123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// r brought to the decimals a converted value shows: two from 1 on, otherwise enough to
// keep three significant digits (at most ten), halves going away from zero.
double round_converted(double r) {
  int decimals = 2;
  // Example: 1 mm is 0.0393700… inches; the logarithm floors to -2, so 3 + 2 = 5 decimals are kept
  // and the result is 0.03937. Zero is excluded because its logarithm is not finite.
  if (r != 0 && std::fabs(r) < 1)
    decimals = std::min(10, 3 - static_cast<int>(std::floor(std::log10(std::fabs(r)))));
  double scale = std::pow(10.0, decimals);
  double scaled = r * scale;
  // So large a value has no fraction left to round.
  if (!std::isfinite(scaled)) return r;
  // The constant is the largest double below 0.5. Adding a full 0.5 to a fraction just under a
  // half can round up to the next whole number, while a true half still gets there: 2.5 becomes 3.
  // `copysign` makes negative values move away from zero too.
  return std::trunc(scaled + std::copysign(0.49999999999999994, r)) / scale;
}

std::string with_unit_name(double number, const Unit& unit) {
  // The singular is for 1 itself within rounding error; 0 and -1 take the plural. Names that begin
  // with the degree sign follow the number directly, as in "212°F", others after a space, as in
  // "273.15 K".
  std::string_view name =
      std::fabs(number - 1) < 2.220446049250313e-16 ? unit.singular : unit.plural;
  std::string out = format_number(number);
  if (!name.starts_with(kDegreeSign)) out += ' ';
  out.append(name);
  return out;
}

double convert_temperature(double v, int from, int to) {
  double c = v;
  if (from == 1) c = (v - 32) * 5 / 9;
  if (from == 2) c = v - 273.15;
  if (to == 1) return c * 9 / 5 + 32;
  if (to == 2) return c + 273.15;
  return c;
}

// A row holds the accepted spellings, the singular and plural names, the factor and the dimension.
// The factor is the unit's size in its dimension's base: metre, gram, byte, litre, second, metre
// per second or square metre. For temperatures it is a code instead, since those scales differ by
// an offset too. Spellings must be lower case, because `find_unit` lower-cases what was typed, and
// unique, because the first match wins.
std::vector<Unit> build_unit_table() {
  using D = Dimension;
  return {
      {{"mm", "millimeter", "millimeters", "millimetre", "millimetres"},
       "millimetre",
       "millimetres",
       0.001,
       D::length},
      {{"cm", "centimeter", "centimeters", "centimetre", "centimetres"},
       "centimetre",
       "centimetres",
       0.01,
       D::length},
      {{"m", "meter", "meters", "metre", "metres"}, "metre", "metres", 1, D::length},
      {{"km", "kms", "kilometer", "kilometers", "kilometre", "kilometres"},
       "kilometre",
       "kilometres",
       1000,
       D::length},
      {{"in", "inch", "inches", "\""}, "inch", "inches", 0.0254, D::length},
      {{"ft", "foot", "feet", "'"}, "foot", "feet", 0.3048, D::length},
      {{"yd", "yard", "yards"}, "yard", "yards", 0.9144, D::length},
      {{"mi", "mile", "miles"}, "mile", "miles", 1609.344, D::length},
      {{"mg", "milligram", "milligrams"}, "milligram", "milligrams", 0.001, D::mass},
      {{"g", "gram", "grams", "gm", "gms"}, "gram", "grams", 1, D::mass},
      {{"kg", "kgs", "kilo", "kilos", "kilogram", "kilograms"},
       "kilogram",
       "kilograms",
       1000,
       D::mass},
      {{"t", "tonne", "tonnes", "ton", "tons"}, "tonne", "tonnes", 1000000, D::mass},
      {{"oz", "ounce", "ounces"}, "ounce", "ounces", 28.349523125, D::mass},
      {{"lb", "lbs", "pound", "pounds"}, "pound", "pounds", 453.59237, D::mass},
      {{"c", "\u00B0c", "celsius", "centigrade"}, "\u00B0C", "\u00B0C", 0, D::temperature},
      {{"f", "\u00B0f", "fahrenheit"}, "\u00B0F", "\u00B0F", 1, D::temperature},
      {{"k", "kelvin"}, "K", "K", 2, D::temperature},
      {{"b", "byte", "bytes"}, "byte", "bytes", 1, D::data},
      {{"kb", "kilobyte", "kilobytes"}, "KB", "KB", 1000, D::data},
      {{"mb", "megabyte", "megabytes"}, "MB", "MB", 1000000, D::data},
      {{"gb", "gigabyte", "gigabytes"}, "GB", "GB", 1000000000, D::data},
      {{"tb", "terabyte", "terabytes"}, "TB", "TB", 1000000000000, D::data},
      {{"kib"}, "KiB", "KiB", 1024, D::data},
      {{"mib"}, "MiB", "MiB", 1048576, D::data},
      {{"gib"}, "GiB", "GiB", 1073741824, D::data},
      {{"tib"}, "TiB", "TiB", 1099511627776, D::data},
      {{"ml", "milliliter", "milliliters", "millilitre", "millilitres"},
       "millilitre",
       "millilitres",
       0.001,
       D::volume},
      {{"l", "liter", "liters", "litre", "litres", "ltr"}, "litre", "litres", 1, D::volume},
      {{"gal", "gallon", "gallons"}, "US gallon", "US gallons", 3.785411784, D::volume},
      {{"cup", "cups"}, "cup", "cups", 0.2365882365, D::volume},
      {{"floz", "fl oz", "fluid ounce", "fluid ounces"},
       "fl oz",
       "fl oz",
       0.0295735295625,
       D::volume},
      {{"tsp", "teaspoon", "teaspoons"}, "teaspoon", "teaspoons", 0.00492892159375, D::volume},
      {{"tbsp", "tablespoon", "tablespoons"},
       "tablespoon",
       "tablespoons",
       0.01478676478125,
       D::volume},
      {{"ms", "millisecond", "milliseconds"}, "millisecond", "milliseconds", 0.001, D::time},
      {{"s", "sec", "secs", "second", "seconds"}, "second", "seconds", 1, D::time},
      {{"min", "mins", "minute", "minutes"}, "minute", "minutes", 60, D::time},
      {{"h", "hr", "hrs", "hour", "hours"}, "hour", "hours", 3600, D::time},
      {{"day", "days"}, "day", "days", 86400, D::time},
      {{"week", "weeks", "wk", "wks"}, "week", "weeks", 604800, D::time},
      {{"kmh", "km/h", "kph", "kmph"}, "km/h", "km/h", 1 / 3.6, D::speed},
      {{"mph"}, "mph", "mph", 0.44704, D::speed},
      {{"m/s", "mps"}, "m/s", "m/s", 1, D::speed},
      {{"knot", "knots", "kn"}, "knot", "knots", 0.514444, D::speed},
      {{"sqm", "sq m", "m2", "m\u00B2", "square meter", "square meters", "square metre",
        "square metres"},
       "square metre",
       "square metres",
       1,
       D::area},
      {{"sqft", "sq ft", "ft2", "ft\u00B2", "square foot", "square feet"},
       "square foot",
       "square feet",
       0.09290304,
       D::area},
      {{"sqkm", "sq km", "km2", "km\u00B2", "square kilometre", "square kilometres",
        "square kilometer", "square kilometers"},
       "square kilometre",
       "square kilometres",
       1000000,
       D::area},
      {{"acre", "acres"}, "acre", "acres", 4046.8564224, D::area},
      {{"ha", "hectare", "hectares"}, "hectare", "hectares", 10000, D::area},
  };
}

}  // namespace

// Splits the text into numbers, operators, percents and parentheses, and gives nothing as soon as
// one character fits none of them. Grammar is not checked here, so ")(" passes and is left to the
// parser.
std::optional<std::vector<ExprToken>> tokenize_expression(std::string_view text) {
  using Kind = ExprToken::Kind;
  std::vector<ExprToken> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (is_digit(c) || c == '.') {
      std::string number;
      while (pos < text.size()) {
        char d = text[pos];
        if (is_digit(d) || d == '.') {
          // A comma is skipped only before exactly three digits. "1,234,567" is read as one
          // number, whereas in "1,0000" the comma ends the number and then fails the line as an
          // unknown character.
          number += d;
          ++pos;
        } else if (d == ',' && pos + 3 < text.size() && is_digit(text[pos + 1]) &&
                   is_digit(text[pos + 2]) && is_digit(text[pos + 3]) &&
                   (pos + 4 >= text.size() || !is_digit(text[pos + 4]))) {
          ++pos;  // a thousands separator: 1,000
        } else {
          break;
        }
      }
      auto value = read_decimal(number);
      if (!value) return std::nullopt;
      tokens.push_back({Kind::number, *value, 0});
      continue;
    }
    // Decoding moves `pos` past the character, so its start is kept for reading the operator back;
    // the five operators that use it are single bytes.
    size_t before = pos;
    char32_t cp = decode_utf8(text, pos);
    switch (cp) {
      case ' ':
      case '\t':
        break;
      case '%':
        tokens.push_back({Kind::percent});
        break;
      case '(':
        tokens.push_back({Kind::open});
        break;
      case ')':
        tokens.push_back({Kind::close});
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case '^':
        tokens.push_back({Kind::op, 0, text[before]});
        break;
      case 'x':
      case 'X':
      case kTimesSign:
        // Both spellings of times, and ÷ below, become the plain operator, so the parser knows
        // just one sign for each operation.
        tokens.push_back({Kind::op, 0, '*'});
        break;
      case kDivisionSign:
        tokens.push_back({Kind::op, 0, '/'});
        break;
      default:
        return std::nullopt;
    }
  }
  return tokens;
}

// Folds terms from the left: "10-3-2" is (10 - 3) - 2 = 5. In "100+50+10%" the percentage is taken
// of the running total 150, which gives 165.
std::optional<ExprValue> parse_expr(ExprCursor& c) {
  auto left = parse_term(c);
  if (!left) return std::nullopt;
  while (at_op(c, '+') || at_op(c, '-')) {
    char op = c.tokens[c.pos++].op;
    auto right = parse_term(c);
    if (!right) return std::nullopt;
    // "200 + 10%" means ten per cent of 200.
    double r = right->percent ? right->value * left->value : right->value;
    // A sum is no longer a percentage. A single term returns with its flag intact, so "200+(10%)"
    // is 220 like "200+10%".
    left = ExprValue{op == '+' ? left->value + r : left->value - r, false};
  }
  return left;
}

// Folds powers from the left and clears the percent flag at each operation, so in "200+10%*2" the
// right side is the plain number 0.2 and the answer is 200.2.
std::optional<ExprValue> parse_term(ExprCursor& c) {
  auto left = parse_power(c);
  if (!left) return std::nullopt;
  while (at_op(c, '*') || at_op(c, '/')) {
    char op = c.tokens[c.pos++].op;
    auto right = parse_power(c);
    if (!right) return std::nullopt;
    // Dividing by zero ends the whole evaluation without an answer, before an infinity could enter
    // a later step.
    if (op == '/' && right->value == 0) return std::nullopt;
    left = ExprValue{op == '*' ? left->value * right->value : left->value / right->value, false};
  }
  return left;
}

// The base comes from `parse_factor`, which has already taken signs and percents: "-2^2" is 4 and
// "2^50%" is 2^0.5. A result that is not a real number, as for "(-8)^0.5", is NaN and is refused
// by `calc_evaluate`.
std::optional<ExprValue> parse_power(ExprCursor& c) {
  auto base = parse_factor(c);
  if (!base) return std::nullopt;
  if (!at_op(c, '^')) return base;
  ++c.pos;
  // Each "^" recurses, so a long chain of them has to count toward the depth limit as parentheses
  // do.
  NestingGuard nested(c);
  if (!nested.ok()) return std::nullopt;
  auto exponent = parse_power(c);  // right first: 2^3^2 is 2^9
  if (!exponent) return std::nullopt;
  return ExprValue{std::pow(base->value, exponent->value), false};
}

// Reads a number, a signed factor or a parenthesised expression. Signs and parentheses recurse, so
// both take a nesting level, which bounds the stack for a line such as a long run of "-".
std::optional<ExprValue> parse_factor(ExprCursor& c) {
  if (c.pos >= c.tokens.size()) return std::nullopt;
  const ExprToken& t = c.tokens[c.pos];
  switch (t.kind) {
    case ExprToken::Kind::number:
      ++c.pos;
      return apply_percents(c, ExprValue{t.number, false});
    case ExprToken::Kind::op: {
      if (t.op != '+' && t.op != '-') return std::nullopt;
      ++c.pos;
      NestingGuard nested(c);
      if (!nested.ok()) return std::nullopt;
      auto f = parse_factor(c);
      if (!f || t.op == '+') return f;
      // The flag survives the sign, so "200+-10%" is 180.
      return ExprValue{-f->value, f->percent};
    }
    case ExprToken::Kind::open: {
      ++c.pos;
      NestingGuard nested(c);
      if (!nested.ok()) return std::nullopt;
      auto inner = parse_expr(c);
      if (!inner) return std::nullopt;
      // A missing ")" is accepted; one at the end of "(1+2" is simply not typed yet.
      if (at_kind(c, ExprToken::Kind::close)) ++c.pos;
      return apply_percents(c, *inner);
    }
    default:
      // Reached by ")" or "%" where a value should start, as in "()" or "%5".
      return std::nullopt;
  }
}

// Runs the cheap refusals first (length, letters, missing operator) and parses afterwards.
// Trimming happens on both sides of dropping the final "=", so "1+2 = " leaves "1+2".
std::optional<CalcAnswer> calc_evaluate(std::string_view text) {
  std::string_view s = trim(text);
  while (s.ends_with('=')) s.remove_suffix(1);
  s = trim(s);
  if (s.empty() || s.size() > kMaxLineBytes) return std::nullopt;
  if (holds_word_letter(s)) return std::nullopt;
  auto tokens = tokenize_expression(s);
  if (!tokens || !holds_operator(*tokens)) return std::nullopt;
  ExprCursor cursor{*tokens};
  auto v = parse_expr(cursor);
  // Tokens left over mean that the line was not one expression, such as "2 3" or "1+2)". The
  // finite check catches overflow in the result.
  if (!v || cursor.pos != tokens->size() || !std::isfinite(v->value)) return std::nullopt;
  return CalcAnswer{format_number(v->value), display_expression(s), copy_number(v->value)};
}

// Built at the first call and kept until the program ends, so the pointers `find_unit` returns
// stay valid and two of them are equal exactly when they mean the same unit.
std::span<const Unit> unit_table() {
  static const std::vector<Unit> table = build_unit_table();
  return table;
}

// Compares whole spellings after trimming, dropping final dots and lower-casing: "Lbs." finds the
// pound. An unknown name gives null.
const Unit* find_unit(std::string_view text) {
  std::string_view s = trim(text);
  while (s.ends_with('.')) s.remove_suffix(1);
  std::string name = to_lower(s);
  // The words include their trailing space, so "degrees f" becomes "f" while "degrees" alone is
  // left unchanged and matches nothing.
  for (std::string_view word : {"degrees ", "degree ", "deg "}) name = replace_all(name, word);
  std::string_view key = trim(name);
  for (const Unit& unit : unit_table())
    for (std::string_view alias : unit.aliases)
      if (alias == key) return &unit;
  return nullptr;
}

// The unit before the connecting word is matched lazily but needs at least one character, so in "5
// in in cm" the first "in" is the inch and the second the connector, giving 12.7 centimetres.
std::optional<CalcAnswer> convert_units(std::string_view text) {
  static const Regex pattern(
      "(?i)^\\s*(-?\\d[\\d,]*(?:\\.\\d+)?|-?\\.\\d+)\\s*([a-z\u00B0\u00B2/'\" ]+?)\\s+"
      "(?:in|to|into|as|=|->|\u2192)\\s+([a-z\u00B0\u00B2/'\" ]+?)\\s*\\??$");
  if (text.size() > kMaxLineBytes) return std::nullopt;
  auto m = pattern.find(text);
  if (!m) return std::nullopt;
  // Commas have to go before `read_decimal`, which would stop at the first one and refuse the
  // number.
  std::string digits;
  for (char c : m->group(1))
    if (c != ',') digits += c;
  auto v = read_decimal(digits);
  if (!v) return std::nullopt;
  const Unit* from = find_unit(m->group(2));
  const Unit* to = find_unit(m->group(3));
  // The same unit on both sides is no conversion, even under two spellings, as in "5 m to metres".
  if (from == nullptr || to == nullptr || from == to || from->dimension != to->dimension)
    return std::nullopt;
  // Through the base unit: 10 km is 10 * 1000 / 1609.344 = 6.2137… miles, shown as 6.21.
  double r =
      from->dimension == Dimension::temperature
          ? convert_temperature(*v, static_cast<int>(from->factor), static_cast<int>(to->factor))
          : *v * from->factor / to->factor;
  if (!std::isfinite(r)) return std::nullopt;  // e.g. 1e308 TB in bytes
  double rounded = round_converted(r);
  return CalcAnswer{with_unit_name(rounded, *to), with_unit_name(*v, *from), copy_number(rounded)};
}

std::string format_number(double x) {
  if (!std::isfinite(x)) return "";
  // -0 is shown as 0 too.
  if (x == 0) return "0";
  char buf[64];
  double ax = std::fabs(x);
  // Ten decimals would leave few or no digits of a value below 1e-6, so very small and very large
  // numbers take the scientific form.
  if (ax >= 1e15 || ax < 1e-6) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    if (ec != std::errc()) return "";
    // to_chars writes "1.25e+20" / "2.5e-07": drop the plus sign and the leading zeros.
    std::string_view text(buf, end - buf);
    size_t e = text.find('e');
    std::string out(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    if (exponent.starts_with('-')) out += '-';
    if (exponent.starts_with('-') || exponent.starts_with('+')) exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out.append(exponent);
    return out;
  }
  // Ten decimals hide binary residue: 0.1 + 0.2 prints as 0.3000000000 and ends as "0.3". The
  // point is always written, so stripping zeros stops at it and 100 keeps its own.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 10);
  if (ec != std::errc()) return "";
  std::string_view text(buf, end - buf);
  while (text.ends_with('0')) text.remove_suffix(1);
  if (text.ends_with('.')) text.remove_suffix(1);
  std::string out;
  // The sign is set aside so that `group_thousands` sees digits alone.
  if (text.starts_with('-')) {
    out += '-';
    text.remove_prefix(1);
  }
  size_t point = text.find('.');
  out += group_thousands(text.substr(0, point));
  if (point != std::string_view::npos) out.append(text.substr(point));
  return out;
}

// Removes the grouping from the displayed text instead of formatting anew, so both show the same
// digits: "1,234.5" becomes "1234.5".
std::string copy_number(double x) {
  std::string out = format_number(x);
  std::erase(out, ',');
  return out;
}

}  // namespace vellumark
