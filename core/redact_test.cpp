#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

TEST(RedactText, BlanksSecretsAndLeavesOrdinaryTextAlone) {
  struct Case {
    const char* input;
    const char* expected;
    bool changed;
  } cases[] = {
      {"pay with 4111 1111 1111 1111 today", "pay with [number removed] today", true},
      {"card 4111-1111-1111-1111.", "card [number removed].", true},
      {"4111111111111111-x 4111111111111111 ", "[number removed]-x [number removed] ", true},
      {"twenty 12345678901234567890 digits", "twenty 12345678901234567890 digits", false},
      {"meeting on 2026-03-07, order 123456", "meeting on 2026-03-07, order 123456", false},
      {"twelve digits 123456789012 stay", "twelve digits 123456789012 stay", false},
      {"key ghp_abcdefghijklmnop0123 leaked", "key [token removed] leaked", true},
      {"short ghp_abcdefghijklmn stays", "short ghp_abcdefghijklmn stays", false},
      {"AKIAIOSFODNN7EXAMPLE", "[token removed]", true},
      {"akiaiosfodnn7example", "akiaiosfodnn7example", false},  // letter case counts
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx", "[token removed]", true},
      {"xoxb-1234567890-abcdefghij", "[token removed]", true},
      {"Password: hunter2 and more", "Password: [removed] and more", true},
      {"PIN=1234", "PIN: [removed]", true},
      {"otp :  998877", "otp: [removed]", true},
      {"passcode=abc", "passcode: [removed]", true},
      {"spinning: yes", "spinning: yes", false},  // "pin" only as a word
      {"", "", false},
      {"plain words only", "plain words only", false},
  };
  for (const auto& c : cases) {
    Redacted r = redact_text(c.input);
    EXPECT_EQ(r.text, c.expected) << c.input;
    EXPECT_EQ(r.changed, c.changed) << c.input;
  }
}

TEST(RedactText, AppliesEveryPatternInOneText) {
  Redacted r = redact_text("card 4111111111111111 token sk_abcdefghijklmnopqrstu password=x");
  EXPECT_EQ(r.text, "card [number removed] token [token removed] password: [removed]");
  EXPECT_TRUE(r.changed);
}

TEST(SanitizeCopiedText, RefusesSecretsAndKeepsOrdinaryText) {
  struct Case {
    const char* input;
    bool kept;
  } cases[] = {
      {"ab", false},                   // too short
      {"  x  ", false},                // short once trimmed
      {"123456", false},               // one-time code
      {"12345678", false},             // PIN of eight digits
      {"1234567890", true},            // a longer number is just a number
      {"4111 1111 1111 1111", false},  // card number passing Luhn
      {"SK-proj-abc", false},          // key prefix, any letter case
      {"GHP_whatever", false},
      {"github_pat_11AAAA", false},
      {"-----BEGIN CERTIFICATE-----", false},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 me@host", false},
      {"header\n-----BEGIN RSA PRIVATE KEY-----\nabc", false},
      {"db url?password=hunter2", false},
      {"use token=abc for it", false},
      {"Xk9mQ2pLw7Rt", false},                          // 12 chars: lower, upper, digit
      {"550e8400-e29b-41d4-a716-446655440000", false},  // hexadecimal identifier
      {"abcdefghij1234567890", false},                  // 20 chars, two kinds with a digit
      {"abcdefghijklmnopqrst", true},                   // 20 letters: a word, not a key
      {"https://Ex.com/A1b", true},                     // address of the same kind
      {"Report-2026_Q1.pdf", true},                     // a file name
      {"Jane.Doe+news@Example.com", true},              // an e-mail address
      {"C:\\Users\\Me1", true},                         // a drive path
      {"Hello World, see you at 10!", true},            // has spaces: never a password
      {"supercalifragilistic", true},
  };
  for (const auto& c : cases) {
    auto kept = sanitize_copied_text(c.input);
    EXPECT_EQ(kept.has_value(), c.kept) << c.input;
  }
}

TEST(SanitizeCopiedText, RedactsWhatItKeeps) {
  // The same digits with the check digit changed fail Luhn: kept, but redacted.
  EXPECT_FALSE(sanitize_copied_text("4111 1111 1111 1111"));
  EXPECT_EQ(sanitize_copied_text("4111 1111 1111 1112"), "[number removed]");
  EXPECT_EQ(sanitize_copied_text("  note: pin: 4455 \n"), "note: pin: [removed]");
}

TEST(SanitizeCopiedText, KeepsTheFirstTenThousandCharacters) {
  std::string big;
  while (big.size() < 50'000) big += "lorem ipsum é ";  // multi-byte characters too
  auto kept = sanitize_copied_text(big);
  ASSERT_TRUE(kept);
  size_t chars = 0;
  for (unsigned char c : *kept) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 10'000u);
  EXPECT_EQ(big.rfind(*kept, 0), 0u);
}

TEST(LooksLikeAddress, RecognisesAddressesPathsFileNamesAndMail) {
  struct Case {
    const char* input;
    bool expected;
  } cases[] = {
      {"HTTPS://x", true},  {"www.example", true},    {"/usr/bin", true},        {"~/notes", true},
      {"d:/data", true},    {"photo (1).JPEG", true}, {"archive.tar.gz1", true}, {".bashrc", false},
      {"name.123", false},  {"a@b.c", true},          {"a@b@c.d", false},        {"a b@c.d", false},
      {"plainword", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_address(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace vellumark
