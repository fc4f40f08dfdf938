#include "core/base/regex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vellumark {
namespace {

TEST(Regex, UnicodeClassesAndCaselessMatching) {
  Regex word(R"(\b\w+\b)");
  std::vector<std::string> found;
  for (const auto& m : word.find_all("Ça va, Zoë? 東京 42")) found.emplace_back(m.group());
  EXPECT_EQ(found, (std::vector<std::string>{"Ça", "va", "Zoë", "東京", "42"}));

  Regex caseless("straße", Regex::kCaseless);
  EXPECT_TRUE(caseless.search("STRASSE? no: STRAßE"));
  EXPECT_TRUE(Regex(R"(\s)").search("a\u3000b"));  // ideographic space is white space
}

TEST(Regex, LeftmostFirstAlternationAndGroups) {
  Regex alt("(in|invoice)(s?)");
  auto m = alt.find("invoices");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "in");  // the first alternative that matches wins
  EXPECT_TRUE(m->has(2));
  EXPECT_EQ(m->group(2), "");

  Regex optional("a(b)?c");
  auto n = optional.find("xac");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->has(1));
  EXPECT_EQ(n->start(), 1u);
}

TEST(Regex, EmptyMatchesAdvanceAndReplaceKeepsTheRest) {
  Regex maybe("x*");
  EXPECT_EQ(maybe.find_all("ab").size(), 3u);  // before a, before b, at the end
  Regex digits(R"(\d+)");
  EXPECT_EQ(digits.replace_all("card 4111 and 22", "#"), "card # and #");
  EXPECT_EQ(digits.replace_all("no digits", "#"), "no digits");
  EXPECT_TRUE(digits.full_match("123"));
  EXPECT_FALSE(digits.full_match("123a"));
}

TEST(Regex, InvalidUtf8SubjectsAreMatchedSafely) {
  Regex word(R"(\w+)");
  std::string bad =
      "ok\xff\xfe"
      "fine\xc3";
  std::vector<std::string> found;
  for (const auto& m : word.find_all(bad)) found.emplace_back(m.group());
  EXPECT_EQ(found, (std::vector<std::string>{"ok", "fine"}));
}

TEST(Regex, PatternsFromOutsideFailAsValues) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("invalid pattern"), std::string::npos);
  EXPECT_TRUE(Regex::compile("fine"));
}

// A search that PCRE2 gives up on must not read as "no match" to a pattern that guards
// privacy: the try_ forms say it failed.
TEST(Regex, TryFormsReportASearchThatGaveUp) {
  Regex catastrophic(R"((a+)+$)");
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_FALSE(catastrophic.find(text));  // the plain form reads it as no match
  auto found = catastrophic.try_find(text);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().message.starts_with("pattern search gave up")) << found.error().message;
  EXPECT_FALSE(catastrophic.try_search(text));
  EXPECT_FALSE(catastrophic.try_find_all(text));
  // Within a single piece it still gives up, and says so.
  EXPECT_FALSE(catastrophic.replace_all_in_pieces(text, [](const RegexMatch&) { return ""; }));

  auto miss = Regex("x").try_find("abc");
  ASSERT_TRUE(miss);
  EXPECT_FALSE(*miss);
  auto all = Regex(R"(\d)").try_find_all("a1b2");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
}

// Searched in pieces, a long text gives what one search of the whole would, for patterns
// whose matches are shorter than the overlap (and for one match far longer than a piece).
TEST(Regex, PiecewiseReplacementGivesTheWholeTextResult) {
  const char* const patterns[] = {
      R"(\b\d(?:[ -]?\d){12,18}\b)",
      R"(\b(?:sk|pk|eyJ)[A-Za-z0-9_.\-]{16,}\b)",
      R"((?i)\b(password|pin)\s*[:=]\s*\S+)",
      R"(é+|x*)",  // multi-byte characters and empty matches
      R"(\S+)",    // one run below is longer than a piece
  };
  const char* const bits[] = {"1234 ", "5678", "-",   " ",   "  ",  "password",
                              ": ",    "=",    "pin", "sk_", "eyJ", "abcdefghij",
                              "é",     "x",    "\n",  "Ω",   "9"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::string text;
    while (text.size() < 3 * Regex::kPieceBytes + 1234)
      text += bits[std::uniform_int_distribution<size_t>(0, std::size(bits) - 1)(rng)];
    if (round == 2) text.insert(text.size() / 3, std::string(Regex::kPieceBytes * 2, 'q'));
    for (const char* pattern : patterns) {
      Regex re(pattern);
      auto mark = [](const RegexMatch& m) {
        return "<" + std::to_string(m.start()) + ":" + std::to_string(m.end()) + ">";
      };
      auto pieces = re.replace_all_in_pieces(text, mark);
      ASSERT_TRUE(pieces) << pattern << ": " << pieces.error().message;
      EXPECT_TRUE(*pieces == re.replace_all(text, mark)) << pattern << " in round " << round;
    }
  }
}

// A whole-text search backtracks over every byte of a long run and gives up before the
// secret that follows it; in pieces, the run costs little and the secret is found.
TEST(Regex, PiecewiseReplacementReachesPastARunThatExhaustsAWholeTextSearch) {
  Regex re(R"(\b(password)\s*[:=]\s*\S+)", Regex::kCaseless);
  const std::string text = "password" + std::string(10'000'000, ' ') + "password: hunter2";
  auto whole = re.try_find_all(text);
  EXPECT_FALSE(whole) << "this text no longer exhausts a whole-text search";
  auto replaced = re.replace_all_in_pieces(
      text, [](const RegexMatch& m) { return std::string(m.group(1)) + ": [removed]"; });
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_TRUE(replaced->ends_with(std::string(10'000'000, ' ') + "password: [removed]"));
}

}  // namespace
}  // namespace vellumark
