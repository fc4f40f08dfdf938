#include "core/record/redact.h"

#include <gtest/gtest.h>

#include <string>

#include "core/store/store.h"
#include "core/testing/test_store.h"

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

// Texts made to exhaust the pattern engine before the secret that follows: a keyword and a
// long run the password pattern backtracks over, long runs of digits and token letters.
// Searched in bounded pieces, each secret is still found, wherever it lies.
TEST(RedactText, ATextBuiltToExhaustThePatternsIsStillRedactedToItsEnd) {
  const std::string spaces(10'000'000, ' ');
  struct Case {
    std::string name;
    std::string text;
    std::string secret;
  } cases[] = {
      {"password after a run of spaces", "password" + spaces + "password: hunter2", "hunter2"},
      {"password after runs of separators", "pin" + std::string(3'000'000, '=') + " pin=8642",
       "8642"},
      {"card after a long digit run", std::string(5'000'000, '7') + " 4111 1111 1111 1111",
       "4111 1111 1111 1111"},
      {"token after a long run of token letters",
       "sk" + std::string(5'000'000, 'a') + ". ghp_abcdefghijklmnop0123",
       "ghp_abcdefghijklmnop0123"},
  };
  for (const Case& c : cases) {
    Redacted r = redact_text(c.text);
    EXPECT_FALSE(r.withheld) << c.name;
    EXPECT_TRUE(r.changed) << c.name;
    EXPECT_EQ(r.text.find(c.secret), std::string::npos) << c.name;
  }
}

// A pattern whose search gives up must never leave the text as it was: the whole text counts
// as secret, whatever the rules before it did and whatever the rules after it would do.
TEST(RedactWith, ARuleThatGivesUpWithholdsTheWholeText) {
  const Regex digits(R"(\d+)");
  const Regex gives_up(R"((a+)+$)");  // backtracks past every limit on "aaa...a!"
  auto removed = [](const RegexMatch&) { return std::string("#"); };
  const std::string text = "pin 1234 " + std::string(40, 'a') + "! password: hunter2";
  const RedactionRule failing_last[] = {{&digits, removed}, {&gives_up, removed}};
  const RedactionRule failing_first[] = {{&gives_up, removed}, {&digits, removed}};
  const RedactionRule fine[] = {{&digits, removed}};
  for (const auto& [name, rules] :
       {std::pair{"after a rule that matched", std::span<const RedactionRule>(failing_last)},
        std::pair{"before other rules", std::span<const RedactionRule>(failing_first)}}) {
    Redacted r = redact_with(text, rules);
    EXPECT_TRUE(r.withheld) << name;
    EXPECT_TRUE(r.changed) << name;
    EXPECT_EQ(r.text, "") << name;
  }
  Redacted r = redact_with(text, fine);
  EXPECT_FALSE(r.withheld);
  EXPECT_EQ(r.text, "pin # " + std::string(40, 'a') + "! password: hunter#");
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

TEST(SetEventText, StoresRedactedTextOnOneLineAndRequeuesTheEmbedding) {
  testing::TestStore t;
  Event e;
  e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL));
  e.source_type = SourceType::screenshot;
  e.extracted_text = "old words";
  std::int64_t id = t.store.insert_event(e).value();
  Connection& conn = t.store.conn();
  auto state = [&] {
    auto stmt = conn.prepare("SELECT text, embedded FROM events WHERE id = ?");
    EXPECT_TRUE(stmt && stmt->bind(1, id) && stmt->step().value_or(false));
    return std::pair(stmt->text(0), stmt->int64(1));
  };
  auto matches = [&](const char* query) {
    return conn.query_int("SELECT count(*) FROM events_fts WHERE events_fts MATCH ?", query)
        ->value_or(0);
  };
  ASSERT_TRUE(conn.execute("UPDATE events SET embedded = 1 WHERE id = ?", id));

  // Only white space: nothing changes.
  ASSERT_TRUE(set_event_text(t.store, id, " \n\t\u00a0 "));
  EXPECT_EQ(state(), std::pair(std::string("old words"), std::int64_t{1}));

  ASSERT_TRUE(set_event_text(t.store, id, "\n  Invoice\t 42\r\n\r\ncard 4111 1111 1111 1111  \n"));
  EXPECT_EQ(state(), std::pair(std::string("Invoice 42 card [number removed]"), std::int64_t{0}));
  EXPECT_EQ(matches("invoice"), 1);  // the full-text index follows
  EXPECT_EQ(matches("old"), 0);

  EXPECT_TRUE(set_event_text(t.store, id + 1000, "no such event"));
}

}  // namespace
}  // namespace vellumark
