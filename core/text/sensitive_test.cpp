#include "core/text/sensitive.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

using K = SensitiveKind;

struct Case {
  std::string text;
  std::optional<SensitiveKind> kind;
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto found = detect_sensitive(c.text);
    if (!c.kind) {
      EXPECT_FALSE(found) << found->message;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, *c.kind);
    EXPECT_EQ(found->message, sensitive_message(*c.kind));
  }
}

TEST(Sensitive, CardNumbersPassLuhnAndAreGroupedOrNamed) {
  expect_cases({
      {"ref 4111 1111 1111 1111", K::card},
      {"ref 4111-1111-1111-1111", K::card},
      {"ref 4111111111111111", std::nullopt},
      {"Visa ending 4111111111111111", K::card},
      {"paid by debit\n\nno. 4111111111111111", K::card},
      // One digit changed: fails the check, grouped and named or not.
      {"card 4111 1111 1111 1112", std::nullopt},
      {"card 411111111111", std::nullopt},
      // Twenty digits: the first nineteen are judged, not the last nineteen.
      {"visa 41111111111111111104", K::card},
      {"visa 41111111111111111204", std::nullopt},
      // Digits of other scripts match the run but make no card number.
      {"visa \u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661"
       "\u0661\u0661",
       std::nullopt},
      // Card is tested before ID.
      {"passport and card 4111111111111111", K::card},
  });
}

TEST(Sensitive, IdFormsAloneOrWithIdWords) {
  expect_cases({
      {"PAN ABCDE1234F", K::id},
      {"abcde1234f", std::nullopt},
      {"SSN 123-45-6789", K::id},
      {"A1234567", std::nullopt},
      {"Passport No: A1234567", K::id},
      {"1234 5678 9012", std::nullopt},
      {"Aadhaar 1234 5678 9012", K::id},
      {"DL-0420110012345", std::nullopt},
      {"Driving Licence DL-0420110012345", K::id},
      {"driver's license number", std::nullopt},
  });
}

TEST(Sensitive, BankStatementsNeedThreeWordsAndStatementOrIfscWithAccount) {
  expect_cases({
      // Four words count: "balance" is inside "closing balance".
      {"Statement of March\nClosing balance 1,200\nWithdrawal 300", K::bank_statement},
      {"IFSC HDFC0001 account number 99 deposit", K::bank_statement},
      {"IFSC HDFC0001 deposit withdrawal", std::nullopt},
      {"statement balance", std::nullopt},
      {"balance deposit withdrawal", std::nullopt},
  });
}

TEST(Sensitive, TaxFormsWhenNothingEarlierMatched) {
  expect_cases({
      {"Form 16 for 2025", K::tax_document},
      {"ITR-2 acknowledgement", K::tax_document},
      {"your W2", K::tax_document},
      {"P60 end of year", K::tax_document},
      {"income tax return filed", K::tax_document},
      {"formula one", std::nullopt},
      {"statement balance deposit for form 16", K::bank_statement},
  });
}

TEST(Sensitive, OnlyTheFirst20000CharactersAreSeen) {
  // Two bytes a character: a cut in bytes would fall far earlier.
  std::string near(19000 * 2, '\0');
  for (size_t i = 0; i < near.size(); i += 2) near.replace(i, 2, "\u00e9");
  std::string far(20000 * 2, '\0');
  for (size_t i = 0; i < far.size(); i += 2) far.replace(i, 2, "\u00e9");
  expect_cases({
      {near + " ABCDE1234F", K::id},
      {far + " ABCDE1234F", std::nullopt},
      {"", std::nullopt},
      {" \n\t\u3000 ", std::nullopt},
  });
}

}  // namespace
}  // namespace vellumark
