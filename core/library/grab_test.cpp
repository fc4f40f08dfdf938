#include "core/library/grab.h"

#include <gtest/gtest.h>

#include "core/library/human_size.h"

namespace vellumark {
namespace {

using Chips = std::vector<GrabChip>;

}  // namespace

void PrintTo(const GrabChip& chip, std::ostream* os) {
  *os << chip.kind << ":" << chip.value;
}

namespace {

TEST(GrabChips, FindsEachKindInItsOrder) {
  struct Case {
    std::string text;
    Chips chips;
  } cases[] = {
      // A Luhn-valid card number is blanked: it is neither a phone nor a reference.
      {"Card 4111 1111 1111 1111 charged $25 today", {{"amount", "$25"}}},
      {"Order number: 4111-1111-1111-1111", {}},
      // A 16-digit run failing the check stays, but has too many digits for a phone.
      {"Account 4111111111111112", {}},
      {"Total Rs. 1,299.50 due", {{"amount", "Rs. 1,299.50"}}},
      {"Total 1,299.50 due", {}},
      {"Pay €12.5 or £70 or INR 300",
       {{"amount", "€12.5"}, {"amount", "£70"}, {"amount", "INR 300"}}},
      {"Tip $5", {}},  // fewer than three characters
      {"Due 15/04/2026, paid 2026-03-02; next 5 March 2026 or March 7, 2026",
       {{"date", "15/04/2026"},
        {"date", "2026-03-02"},
        {"date", "5 March 2026"},
        {"date", "March 7, 2026"}}},
      {"Not dates: 31/02/2026 and 2026-13-01", {}},
      {"Twice 2026-03-02 and 2026-03-02", {{"date", "2026-03-02"}}},
      {"See https://example.com/a. Or www.example.org/b?!",
       {{"link", "https://example.com/a"}, {"link", "www.example.org/b"}}},
      {"(link: https://example.com/x) \"https://example.com/q\"",
       {{"link", "https://example.com/x"}, {"link", "https://example.com/q"}}},
      {"Write to Ana.Lopez@Example.co.uk now", {{"email", "Ana.Lopez@Example.co.uk"}}},
      {"Call +91 98765 43210 today", {{"phone", "+91 98765 43210"}}},
      {"Call (020) 7946 0958", {{"phone", "(020) 7946 0958"}}},
      {"PIN 12345678 only", {}},  // eight digits is not a phone
      {"Digits 98765432101@example.com", {{"email", "98765432101@example.com"}}},
      {"Order number: AB-123456 shipped", {{"reference", "AB-123456"}}},
      {"Booking ref #XK7Q2P9ZLM", {{"reference", "XK7Q2P9ZLM"}}},
      {"Booking ref #Xk7Q2p9ZLm", {}},  // looks like a random password
      {"Tracking id AWB 8837461234", {{"phone", "8837461234"}}},
      {"Booking ref: ABCDEFGH", {}},  // a code needs a digit
      {"Confirmation: HOTEL-20260042", {{"reference", "HOTEL-20260042"}}},
      {"Confirmation: HOTEL-2026-0042", {}},  // mixes three kinds of character
      // A value found as an amount first is listed once, as an amount.
      {"Invoice $1299 receipt $1299", {{"amount", "$1299"}}},
      {"", {}},
      {"   \n  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(grab_chips(c.text), c.chips) << c.text;
}

TEST(GrabChips, AtMostFourteenAndTheLaterKindsAreCutFirst) {
  std::string text = "Total $40 on 2026-03-02. ";
  for (int i = 0; i < 20; ++i) text += "https://site" + std::to_string(i) + ".example.com/ ";
  text += "ana@example.com +91 98765 43210 Order no: AB-123456";
  Chips chips = grab_chips(text);
  ASSERT_EQ(chips.size(), 14u);
  EXPECT_EQ(chips[0], (GrabChip{"amount", "$40"}));
  EXPECT_EQ(chips[1], (GrabChip{"date", "2026-03-02"}));
  for (size_t i = 2; i < chips.size(); ++i) EXPECT_EQ(chips[i].kind, "link") << i;
  EXPECT_EQ(chips.back().value, "https://site11.example.com/");
}

TEST(GrabChips, ValuesAreUniqueAcrossKinds) {
  // A long, repetitive text: every value once, the cap holds.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "$50 2026-03-02 https://a.example/ ";
  Chips chips = grab_chips(text);
  EXPECT_EQ(chips,
            (Chips{{"amount", "$50"}, {"date", "2026-03-02"}, {"link", "https://a.example/"}}));
}

TEST(PushChip, TrimsDropsRepeatsAndSecrets) {
  Chips chips;
  push_chip(chips, "amount", "  $25 \n", true);
  push_chip(chips, "phone", "$25", false);  // same value, another kind
  push_chip(chips, "link", "   ", false);
  push_chip(chips, "reference", "ghp_abcdefghijklmnopqrstuvwxyz0123456789", true);
  push_chip(chips, "reference", "ghp_abcdefghijklmnopqrstuvwxyz0123456789", false);
  push_chip(chips, "date", "5", true);  // fewer than three characters
  EXPECT_EQ(chips,
            (Chips{{"amount", "$25"}, {"reference", "ghp_abcdefghijklmnopqrstuvwxyz0123456789"}}));
  EXPECT_EQ(dump_compact(to_json(chips)),
            R"([{"kind":"amount","value":"$25"},{"kind":"reference","value":)"
            R"("ghp_abcdefghijklmnopqrstuvwxyz0123456789"}])");
}

TEST(HumanSize, UnitsAndRounding) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  } cases[] = {
      {0, "1 KB"},
      {500, "1 KB"},
      {1536, "2 KB"},
      {1'048'575, "1024 KB"},
      {1'048'576, "1 MB"},
      {5'767'168, "6 MB"},  // 5.5 MB: ties go to the even digit
      {1'073'741'823, "1024 MB"},
      {1'073'741'824, "1.0 GB"},
      {1'610'612'736, "1.5 GB"},
      {std::uint64_t{1} << 50, "1048576.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace vellumark
