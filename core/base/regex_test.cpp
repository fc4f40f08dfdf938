#include "core/base/regex.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumark
