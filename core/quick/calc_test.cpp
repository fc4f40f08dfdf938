/*
 * Pins down the exact texts the calculator and the converter answer with, and the lines they must
 * decline. Tables of typed lines go through one helper, which runs either entry point by function
 * pointer and compares the displayed value, the read-back expression and the clipboard text. The
 * other tests work below the entry points: number formatting on its own, the parser on hand-built
 * token lists, and the unit lookup with its table.
 */
#include "core/quick/calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// nullptr in `value` means the line is not for the calculator (or the converter).
struct Case {
  // A string rather than a pointer, since some lines are put together at run time, such as 186
  // spaces before a conversion.
  std::string input;
  const char* value;
  // The empty defaults let a declined line be written with two fields; expect_cases does not read
  // these texts in that case.
  const char* expression = "";
  const char* copy = "";
};

// The pointer type fits both calc_evaluate and convert_units. The return type has to stay void,
// because ASSERT_TRUE leaves the function with a plain return.
void expect_cases(const std::vector<Case>& cases,
                  std::optional<CalcAnswer> (*evaluate)(std::string_view)) {
  for (const Case& c : cases) {
    // Puts the typed line into a failure message, which would otherwise point only at this shared
    // helper.
    SCOPED_TRACE(c.input);
    auto got = evaluate(c.input);
    if (c.value == nullptr) {
      // The streamed text is evaluated only when the expectation fails, and then `got` holds an
      // answer, so an empty optional is not dereferenced.
      EXPECT_FALSE(got) << "gave " << got->value;
      continue;
    }
    // An unexpected refusal ends the helper here, before the dereferences below; the later cases
    // of the same list are then not tried.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, c.value);
    EXPECT_EQ(got->expression, c.expression);
    EXPECT_EQ(got->copy, c.copy);
  }
}

// The expression column shows what gets rewritten: "*" and "/" become spaced signs, runs of white
// space shrink to one space and a closing "=" goes, while "x", "+" and "-" stay as typed. The
// value column follows format_number: 0.1 + 0.2 is 0.30000000000000004 as a double and reads "0.3"
// at ten decimals, and 2.5/10^7 falls below 1e-6 and takes the exponent form.
TEST(Calc, EvaluatesArithmeticWithItsDisplayedForms) {
  expect_cases(
      {
          {"12 \u00D7 3", "36", "12 \u00D7 3", "36"},
          {"12x3", "36", "12x3", "36"},
          {"12X3", "36", "12X3", "36"},
          {"12*3", "36", "12 \u00D7 3", "36"},
          {"7 \u00F7 2", "3.5", "7 \u00F7 2", "3.5"},
          {"3/4", "0.75", "3 \u00F7 4", "0.75"},
          {"12+5=", "17", "12+5", "17"},
          {"  12 +   5 == ", "17", "12 + 5", "17"},
          {"12\t+5", "17", "12 +5", "17"},
          {"(2+3)*4", "20", "(2+3) \u00D7 4", "20"},
          {"2+3*4", "14", "2+3 \u00D7 4", "14"},
          {"10-4-3", "3", "10-4-3", "3"},
          {"3 - -2", "5", "3 - -2", "5"},
          {"+3 * +2", "6", "+3 \u00D7 +2", "6"},
          {"0.1 + 0.2", "0.3", "0.1 + 0.2", "0.3"},
          {".5 + 1.", "1.5", ".5 + 1.", "1.5"},
          {"1/3", "0.3333333333", "1 \u00F7 3", "0.3333333333"},
          {"-1234 * 1", "-1,234", "-1234 \u00D7 1", "-1234"},
          {"1000000 * 1000000", "1,000,000,000,000", "1000000 \u00D7 1000000", "1000000000000"},
          {"10^15", "1e15", "10^15", "1e15"},
          {"2.5/10^7", "2.5e-7", "2.5 \u00F7 10^7", "2.5e-7"},
          {"-0 * 5", "0", "-0 \u00D7 5", "0"},
          // Missing ")" at the end is accepted while the user is still typing.
          {"(1+2", "3", "(1+2", "3"},
          {"((2", nullptr},
          // A sign after the first token is an operator, even inside parentheses.
          {"(-5)", "-5", "(-5)", "-5"},
      },
      calc_evaluate);
}

// A comma must be followed by a group of exactly three digits, so "1,00" and "1,0000" sink the
// whole line instead of being read as 100 or 10000. Accepted commas stay in the expression but not
// in the copy.
TEST(Calc, ThousandsSeparatorsNeedExactlyThreeDigits) {
  expect_cases(
      {
          {"1,000 + 1", "1,001", "1,000 + 1", "1001"},
          {"1,234,567.5 * 1", "1,234,567.5", "1,234,567.5 \u00D7 1", "1234567.5"},
          {"2+1,000", "1,002", "2+1,000", "1002"},
          {"2+1,00", nullptr},
          {"1,00+1", nullptr},
          {"1,0000 + 1", nullptr},
          {"1, 000 + 1", nullptr},
      },
      calc_evaluate);
}

// 2^3^2 is 2^9 = 512; grouping from the left would give 8^2 = 64, which the second case gets only
// by its parentheses. Likewise 2*3^2 is 2*9 = 18, not 6^2 = 36.
TEST(Calc, PowersAreRightAssociativeAndBindTighterThanProducts) {
  expect_cases(
      {
          {"2^3^2", "512", "2^3^2", "512"},
          {"(2^3)^2", "64", "(2^3)^2", "64"},
          {"2*3^2", "18", "2 \u00D7 3^2", "18"},
          {"2^-1", "0.5", "2^-1", "0.5"},
          // The sign belongs to the factor, so it is squared with it.
          {"-2^2", "4", "-2^2", "4"},
      },
      calc_evaluate);
}

// In a sum the percent is taken of the left side: 200 + 10% is 200 + 200 * 0.1 = 220. Elsewhere it
// just divides by 100, so 5%% is 5 / 100 / 100 = 0.0005. In the last case the product 0.1 * 50 = 5
// comes first and is a plain number; were it still marked as a percent, the sum would be 100 + 100
// * 5 = 600.
TEST(Calc, PercentsScaleTheLeftSideOfASum) {
  expect_cases(
      {
          {"200 + 10%", "220", "200 + 10%", "220"},
          {"200 - 10%", "180", "200 - 10%", "180"},
          {"10% * 200", "20", "10% \u00D7 200", "20"},
          {"200 * 10%", "20", "200 \u00D7 10%", "20"},
          {"50%", "0.5", "50%", "0.5"},
          {"5%%", "0.0005", "5%%", "0.0005"},
          {"-50%", "-0.5", "-50%", "-0.5"},
          {"(10+10)%", "0.2", "(10+10)%", "0.2"},
          // After an operator the mark is gone: 10% of 100 is 10, plus 5.
          {"100 + 10% * 50", "105", "100 + 10% \u00D7 50", "105"},
      },
      calc_evaluate);
}

// A lone number is declined even when signed or in parentheses, as it asks for no calculation.
// Input has no exponent form, although results may be shown in one, and no implied product, so
// "1e5+1" and "2 (3)" are refused. Results that are not finite real numbers, such as 2^99999 or a
// fractional power of -8, are declined too.
TEST(Calc, LinesThatAreNotCalculationsGiveNothing) {
  expect_cases(
      {
          {"", nullptr},
          {"   ", nullptr},
          {"=", nullptr},
          {"42", nullptr},
          {"-42", nullptr},
          {"+42", nullptr},
          {"(42)", nullptr},
          {"5/0", nullptr},
          {"5/(1-1)", nullptr},
          {"5 \u00F7 0.0", nullptr},
          {"0/0", nullptr},
          {"sqrt 4", nullptr},
          {"pi*2", nullptr},
          {"ten + 1", nullptr},
          {"1e5+1", nullptr},
          {"\u00E9+1", nullptr},
          {"1..2 + 1", nullptr},
          {"1 + ", nullptr},
          {"* 2", nullptr},
          {"()", nullptr},
          {"1 + 2)", nullptr},
          {"2 (3)", nullptr},
          {"1 = 2", nullptr},
          {"1 # 2", nullptr},
          {"1 + 2 \u2212 3", nullptr},  // the minus sign is not the hyphen-minus
          {"2^99999", nullptr},
          {"(-8)^(1/3)", nullptr},
          {"\xff + 1", nullptr},
      },
      calc_evaluate);
}

TEST(Calc, LongAndDeeplyNestedLinesAreBounded) {
  // 200 bytes is the longest line; one more is refused.
  std::string sum = "1";
  while (sum.size() < 198) sum += "+1";
  // The length starts at 1 and grows by 2, so the loop stops at 199 bytes holding 100 ones, and
  // one more "+1" makes 201, beyond the limit.
  ASSERT_EQ(sum.size(), 199u);
  EXPECT_EQ(calc_evaluate(sum)->value, "100");
  EXPECT_TRUE(calc_evaluate(sum + " "));  // trimmed first
  EXPECT_FALSE(calc_evaluate(sum + "+1"));

  // The 150 parentheses are never closed, which is accepted at the end of a line, and this nesting
  // must still fit under kMaxExprDepth.
  EXPECT_EQ(calc_evaluate(std::string(150, '(') + "1+1")->value, "2");
  // An even number of signs cancels out, leaving 1+1; with 151 of them the line would be -1+1 = 0.
  EXPECT_EQ(calc_evaluate(std::string(150, '-') + "1+1")->value, "2");
  // Grows to 195 bytes, a one followed by 97 powers. As powers group to the right, this exercises
  // nesting without parentheses or signs.
  std::string tower = "1";
  while (tower.size() < 195) tower += "^1";
  EXPECT_EQ(calc_evaluate(tower + "+1")->value, "2");

  // The parser itself refuses nesting far beyond any accepted line instead of overflowing
  // the stack.
  std::vector<ExprToken> tokens(100000, ExprToken{ExprToken::Kind::open});
  // Closes the list with an operand, so that it is the nesting that gets refused and not a missing
  // number.
  tokens.push_back({ExprToken::Kind::number, 1});
  // The cursor only views the vector, so it is made after the last push_back, which may move the
  // elements.
  ExprCursor cursor{tokens};
  EXPECT_FALSE(parse_expr(cursor));
  std::vector<ExprToken> negations(100000, ExprToken{ExprToken::Kind::op, 0, '-'});
  negations.push_back({ExprToken::Kind::number, 1});
  ExprCursor negation_cursor{negations};
  EXPECT_FALSE(parse_expr(negation_cursor));
  // Each nested parse has to take back its count even when it gives up; a leftover count would
  // bring the next parse on this cursor closer to the limit.
  EXPECT_EQ(negation_cursor.depth, 0);
}

// The rows sit on both sides of the switches to exponent form: 1e-6 is still written in decimals
// and 999999999999999 still grouped, while 1e15 is not. Negative zero loses its sign, and
// -0.00000123456 is rounded at the tenth decimal to -0.0000012346.
TEST(FormatNumber, GroupsDigitsTrimsDecimalsAndUsesExponentsAtTheExtremes) {
  struct NumberCase {
    double x;
    const char* text;
    const char* copy;
  } cases[] = {
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {1, "1", "1"},
      {100, "100", "100"},
      {1000, "1,000", "1000"},
      {-1234, "-1,234", "-1234"},
      {1234567.5, "1,234,567.5", "1234567.5"},
      {0.1 + 0.2, "0.3", "0.3"},
      {2.0 / 3, "0.6666666667", "0.6666666667"},
      {123.456, "123.456", "123.456"},
      {999999999999999, "999,999,999,999,999", "999999999999999"},
      {1e-6, "0.000001", "0.000001"},
      {-0.00000123456, "-0.0000012346", "-0.0000012346"},
      {1e15, "1e15", "1e15"},
      {2.5e-7, "2.5e-7", "2.5e-7"},
      {-1.25e20, "-1.25e20", "-1.25e20"},
      {3e-7, "3e-7", "3e-7"},
      {1.5e300, "1.5e300", "1.5e300"},
      {5e-324, "5e-324", "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308", "1.7976931348623157e308"},
      {std::nan(""), "", ""},
      {std::numeric_limits<double>::infinity(), "", ""},
      {-std::numeric_limits<double>::infinity(), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.x), c.text) << c.x;
    EXPECT_EQ(copy_number(c.x), c.copy) << c.x;
  }
}

// The comparison is exact on purpose. Every value here is below 1e-6 in size or at least 1e15,
// hence in exponent form; the decimal form could not pass, as 1/3 cut to 0.3333333333 reads back
// as another number.
TEST(FormatNumber, ExponentFormReadsBackAsTheSameNumber) {
  for (double x : {1e15, 1.0 / 3e7, 123456789012345678.0, 9.87654321e-100, -4.4e-9}) {
    std::string text = format_number(x);
    EXPECT_EQ(std::stod(text), x) << text;
  }
}

// The value carries the target unit while the copy is the bare number without grouping. The
// expression is rebuilt from the parsed number and row, so "-.5 m" reads back as "-0.5 metres".
// Only an amount of 1 takes the singular: 1000 m gives "1 kilometre", but 0.5 and 0.001 take the
// plural.
TEST(ConvertUnits, ConvertsWithinADimension) {
  expect_cases(
      {
          {"10 km in miles", "6.21 miles", "10 kilometres", "6.21"},
          {"1 mile to km", "1.61 kilometres", "1 mile", "1.61"},
          {"3 KM IN MILES", "1.86 miles", "3 kilometres", "1.86"},
          {"1 km to m", "1,000 metres", "1 kilometre", "1000"},
          {"1000 m in km", "1 kilometre", "1,000 metres", "1"},
          {"1,500 ml to l", "1.5 litres", "1,500 millilitres", "1.5"},
          {"0.5 kg in g", "500 grams", "0.5 kilograms", "500"},
          {"1 g in kg", "0.001 kilograms", "1 gram", "0.001"},
          {"1 kg to lbs", "2.2 pounds", "1 kilogram", "2.2"},
          {"0.05 km = m", "50 metres", "0.05 kilometres", "50"},
          {"5 ft in cm", "152.4 centimetres", "5 feet", "152.4"},
          {"6' in m", "1.83 metres", "6 feet", "1.83"},
          {"12\" to cm", "30.48 centimetres", "12 inches", "30.48"},
          {"1 TB in GiB", "931.32 GiB", "1 TB", "931.32"},
          {"90 km/h to mph", "55.92 mph", "90 km/h", "55.92"},
          {"100 sq ft in sqm", "9.29 square metres", "100 square feet", "9.29"},
          {"2 hours \u2192 minutes", "120 minutes", "2 hours", "120"},
          {"3 days -> hours?", "72 hours", "3 days", "72"},
          {"  1 m into km ?", "0.001 kilometres", "1 metre", "0.001"},
          {"-.5 m as cm", "-50 centimetres", "-0.5 metres", "-50"},
          // Small results keep three significant digits, then the exponent form.
          {"1 mm in mi", "6.214e-7 miles", "1 millimetre", "6.214e-7"},
          {"1 in to mi", "0.00001578 miles", "1 inch", "0.00001578"},
          {"-10 km in miles", "-6.21 miles", "-10 kilometres", "-6.21"},
          // The rounding also clears the noise of binary fractions (1004.9999999999999).
          {"1.005 km to m", "1,005 metres", "1.005 kilometres", "1005"},
          {"10km in miles", "6.21 miles", "10 kilometres", "6.21"},
      },
      convert_units);
}

// Scales differ in their zero point, so one factor is not enough: 100 f is (100 - 32) * 5 / 9 =
// 37.78 c, and 300 K is 26.85 c, then 26.85 * 1.8 + 32 = 80.33 f.
TEST(ConvertUnits, ConvertsTemperaturesThroughCelsius) {
  expect_cases(
      {
          {"100 f to c", "37.78\u00B0C", "100\u00B0F", "37.78"},
          {"0 c in k", "273.15 K", "0\u00B0C", "273.15"},
          {"-40 c in f", "-40\u00B0F", "-40\u00B0C", "-40"},
          {"300 kelvin to fahrenheit", "80.33\u00B0F", "300 K", "80.33"},
          {"2 degrees celsius in fahrenheit", "35.6\u00B0F", "2\u00B0C", "35.6"},
          {"2 deg c to f", "35.6\u00B0F", "2\u00B0C", "35.6"},
          {"20 \u00B0C to \u00B0F", "68\u00B0F", "20\u00B0C", "68"},
          {"1 K to c", "-272.15\u00B0C", "1 K", "-272.15"},
      },
      convert_units);
}

// Spaces in front count towards the length here: 186 of them plus the 14 bytes of "10 km in miles"
// make exactly 200 and are answered, one more is not.
TEST(ConvertUnits, LinesThatAreNotConversionsGiveNothing) {
  expect_cases(
      {
          {"5 km to km", nullptr},
          {"1 kilometer to kms", nullptr},  // both name the same row
          {"5 kg to km", nullptr},
          {"5 c to m", nullptr},
          {"5 km to", nullptr},
          {"km to m", nullptr},
          {"five km to m", nullptr},
          {"5 furlongs to m", nullptr},
          {"10 km in miles please", nullptr},
          {"10 km miles", nullptr},
          {"1e3 m to km", nullptr},
          {"5 km to m!", nullptr},
          // A number too large to read, and one long enough to overflow, give no answer.
          {"1" + std::string(400, '0') + " km to m", nullptr},
          {"1" + std::string(308, '0') + " tb in b", nullptr},
          // Lines end at 200 bytes, which keeps a pasted text from costing seconds.
          {std::string(186, ' ') + "10 km in miles", "6.21 miles", "10 kilometres", "6.21"},
          {std::string(187, ' ') + "10 km in miles", nullptr},
      },
      convert_units);
}

// Only the ends are trimmed, so "sq  ft" with two spaces inside finds no row, and "degrees" alone
// leaves nothing to look up.
TEST(FindUnit, NormalisesTheNameBeforeTheLookup) {
  struct UnitCase {
    const char* text;
    const char* singular;  // nullptr: no unit
  } cases[] = {
      {"km", "kilometre"},
      {"  KM. ", "kilometre"},
      {"Kilometres..", "kilometre"},
      {"in", "inch"},
      {"\"", "inch"},
      {"'", "foot"},
      {"min", "minute"},
      {"mi", "mile"},
      {"ms", "millisecond"},
      {"mps", "m/s"},
      {"m/s", "m/s"},
      {"M\u00B2", "square metre"},
      {"sq ft", "square foot"},
      {"fl oz", "fl oz"},
      {"t", "tonne"},
      {"Degrees Celsius", "\u00B0C"},
      {"degree f", "\u00B0F"},
      {"deg k", "K"},
      {"\u00B0C", "\u00B0C"},
      {"GiB", "GiB"},
      {"furlong", nullptr},
      {"", nullptr},
      {"sq  ft", nullptr},
      {"degrees", nullptr},
  };
  for (const auto& c : cases) {
    const Unit* unit = find_unit(c.text);
    if (c.singular == nullptr) {
      EXPECT_EQ(unit, nullptr) << c.text;
    } else {
      // Stops before the null pointer would be dereferenced on the next line.
      ASSERT_NE(unit, nullptr) << c.text;
      EXPECT_EQ(unit->singular, c.singular) << c.text;
    }
  }
}

TEST(FindUnit, EveryAliasIsLowerCaseAndSelectsOneRow) {
  auto table = unit_table();
  // Adding or removing a row of the table means changing this count.
  EXPECT_EQ(table.size(), 48u);
  std::set<std::string_view> seen;
  for (const Unit& unit : table) {
    for (std::string_view alias : unit.aliases) {
      // The lookup lower-cases the typed name, so an alias with a capital could never be matched.
      EXPECT_EQ(to_lower(alias), alias);
      // The set spans all rows. An alias present in two of them would always select the earlier
      // one, leaving the later out of reach under that name.
      EXPECT_TRUE(seen.insert(alias).second) << "alias twice: " << alias;
      // Compares addresses, which works because the loop binds references into the shared table
      // and not copies.
      EXPECT_EQ(find_unit(alias), &unit) << alias;
    }
  }
}

}  // namespace
}  // namespace vellumark
