/*
 * Exercises the Unicode helpers on short literal inputs, one test for each group of related
 * functions. The tests share no state and can run in any order. Two of them loop over a local
 * table of inputs and expected results, and the others compare single calls.
 */
#include "core/base/unicode.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

TEST(Unicode, FullLowerCaseMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HELLO World", "hello world"},
      {"ÀÉÎ", "àéî"},
      {"İstanbul", "i\u0307stanbul"},  // one character becomes two
      {"ΣΑΣ", "σασ"},                  // character by character: no final-sigma context
      {"ＡＢＣ", "ａｂｃ"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  // "À" takes two bytes, both outside A-Z, so only the "B" changes.
  EXPECT_EQ(ascii_lower("ÀB"), "Àb");
}

TEST(Unicode, CaseFoldingMatchesWhatCaselessPatternsEquate) {
  EXPECT_EQ(fold_case("ſat"), "sat");        // long s
  EXPECT_EQ(fold_case("Kelvin"), "kelvin");  // Kelvin sign
  EXPECT_EQ(fold_case("MARCH Été"), "march été");
}

TEST(Unicode, TrimUsesTheWhiteSpaceProperty) {
  EXPECT_EQ(trim("\u3000\t hello \u00a0\n"), "hello");
  EXPECT_EQ(trim_start("  a b "), "a b ");
  EXPECT_EQ(trim_end("  a b \u2003"), "  a b");
  EXPECT_EQ(trim("\u200b x"), "\u200b x");  // zero-width space is not White_Space
  EXPECT_EQ(trim(""), "");
}

TEST(Unicode, SplitsAndCollapsesAtWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  a\tbc \u00A0\u3000d\n"), (Pieces{"a", "bc", "d"}));
  // White space alone yields no pieces at all, not one empty piece.
  EXPECT_EQ(split_white_space(" \u2003 "), Pieces{});
  EXPECT_EQ(collapse_white_space("  12  +\t5 \u00A0"), "12 + 5");
  EXPECT_EQ(collapse_white_space(""), "");
}

TEST(Unicode, UppercaseLettersAreCategoryLu) {
  for (char32_t c : {U'A', U'\u00C9', U'\u0394'}) EXPECT_TRUE(is_uppercase_letter(c));
  // In order: a lowercase letter, a digit, the multiplication sign, a titlecase digraph (Lt) and a
  // Roman numeral (Nl).
  for (char32_t c : {U'a', U'1', U'\u00D7', U'\u01C5', U'\u2160'})
    EXPECT_FALSE(is_uppercase_letter(c));
}

TEST(Unicode, CharacterBoundaries) {
  // Characters start at bytes 0, 1, 3 and 6 and the text ends at 10, so offset 2 lies inside "é",
  // and 7 and 8 inside the emoji.
  std::string text = "aé東🙂";  // 1 + 2 + 3 + 4 bytes
  EXPECT_EQ(floor_char_boundary(text, 2), 1u);
  EXPECT_EQ(ceil_char_boundary(text, 2), 3u);
  EXPECT_EQ(floor_char_boundary(text, 8), 6u);
  EXPECT_EQ(ceil_char_boundary(text, 7), 10u);
  EXPECT_EQ(floor_char_boundary(text, 99), text.size());
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_EQ(take_chars(text, 2), "aé");
  EXPECT_TRUE(is_char_boundary(text, 3));
  EXPECT_FALSE(is_char_boundary(text, 4));
}

TEST(Unicode, InvalidInputNeverFails) {
  // The literal is split because "\xffb" would read as one longer hex escape. The cut-short
  // sequence at the end gives two replacements, one for each byte.
  EXPECT_EQ(to_valid_utf8("a\xff"
                          "b\xe6\x9d"),
            "a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(to_lower("A\xffZ"), "a\uFFFDz");
  EXPECT_EQ(char_count("\xc3"), 1u);
  EXPECT_EQ(strip_diacritics("Crème Brûlée"), "Creme Brulee");
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_alphabetic(U'東'));
}

TEST(Unicode, ValidityCheckRefusesMalformedSequences) {
  struct Case {
    // A std::string, since the last row contains a NUL byte that would end a C string early.
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\uFFFD is a real character", true},
      {"\U0001F600 caf\u00e9", true},
      {"caf\xe9", false},                      // Latin-1 byte
      {"\xc0\xaf", false},                     // overlong '/'
      {"\xed\xa0\x80", false},                 // surrogate
      {"\xe6\x9d", false},                     // cut short
      {"\x80", false},                         // stray continuation byte
      {std::string("\xff\xfeH\0", 4), false},  // UTF-16 byte-order mark
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vellumark
