/*
 * Checks the shared pattern list against fixed strings: first its order, then what single entries
 * find, then searches from eight threads at once. The enum values serve as indexes into that list,
 * so a change of order there must be followed here. Three entries share the kind "id", so only the
 * match cases tell them apart.
 */
#include "core/tools/blur_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vellumark {
namespace {

// Index of each pattern in the finder's order.
enum Pattern { kEmail, kCard, kNationalId, kTaxId, kSocialSecurity, kPhone };

TEST(BlurSpotPatterns, ComeInTheFindersOrderWithTheirKinds) {
  const auto& patterns = blur_spot_patterns();
  // A wrong size ends the test here, before the loop could index past the end of a shorter list.
  ASSERT_EQ(patterns.size(), 6u);
  const std::vector<std::string_view> kinds = {"email", "card", "id", "id", "id", "phone"};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(patterns[i].kind, kinds[i]) << i;
}

TEST(BlurSpotPatterns, MatchWhatTheyAreFor) {
  struct Case {
    Pattern pattern;
    std::string text;
    std::string match;  // empty: no match
  };
  // Each text meets only the pattern named beside it, so an empty match says nothing about the
  // others: "1234-5678-9012" fails kNationalId, yet kPhone would find it.
  const std::vector<Case> cases = {
      {kEmail, "write to jane.doe+news@mail.example.org today", "jane.doe+news@mail.example.org"},
      {kEmail, "JOHN.SMITH@EXAMPLE.COM", "JOHN.SMITH@EXAMPLE.COM"},
      {kEmail, "user@localhost", ""},
      {kCard, "card 4111 1111 1111 1111 exp", "4111 1111 1111 1111"},
      {kCard, "4111-1111-1111-1111", "4111-1111-1111-1111"},
      {kCard, "4111111111111111", "4111111111111111"},
      {kCard, "12 digits 123456789012", ""},
      {kCard, "4111  1111 1111 1111", ""},  // two spaces break it into short runs
      {kNationalId, "id 1234 5678 9012 issued", "1234 5678 9012"},
      {kNationalId, "1234-5678-9012", ""},
      {kTaxId, "PAN ABCDE1234F", "ABCDE1234F"},
      {kTaxId, "abcde1234f", ""},
      {kSocialSecurity, "SSN 123-45-6789", "123-45-6789"},
      {kSocialSecurity, "123 45 6789", ""},
      {kSocialSecurity, "123456789", ""},
      {kPhone, "call +1 415-555-0100 now", "+1 415-555-0100"},
      {kPhone, "(020) 7946 0958", "(020) 7946 0958"},
      {kPhone, "ext 12", ""},
  };
  const auto& patterns = blur_spot_patterns();
  for (const Case& c : cases) {
    auto found = patterns[c.pattern].regex.find(c.text);
    EXPECT_EQ(found ? std::string(found->group()) : std::string(), c.match)
        << patterns[c.pattern].kind << ": " << c.text;
  }
}

TEST(BlurSpotPatterns, AreSharedSafelyBetweenThreads) {
  std::vector<std::jthread> threads;
  std::vector<int> counts(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&counts, t] {
      // Four of the six patterns match this text (e-mail, card, four-digit groups, phone), so each
      // thread ends at 200 × 4 = 800.
      for (int i = 0; i < 200; ++i)
        for (const BlurSpotPattern& p : blur_spot_patterns())
          counts[t] += p.regex.search("mail me at a@b.io or 4111 1111 1111 1111") ? 1 : 0;
    });
  // Destroying a jthread joins it, so every thread has finished before the counts are read.
  threads.clear();
  for (int count : counts) EXPECT_EQ(count, counts[0]);
  EXPECT_GT(counts[0], 0);
}

}  // namespace
}  // namespace vellumark
