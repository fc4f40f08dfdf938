#include "core/text/dates.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

using namespace std::chrono;

TEST(FindDates, ReadsEveryWrittenForm) {
  struct Case {
    std::string text;
    Date date;
    std::string matched;  // text[start, end)
  } cases[] = {
      {"Due 5th March, 2025", 2025y / March / 5, "5th March, 2025"},
      {"on 5-Mar-2025.", 2025y / March / 5, "5-Mar-2025"},
      {"5/mar./2025", 2025y / March / 5, "5/mar./2025"},
      {"March 5, 2025", 2025y / March / 5, "March 5, 2025"},
      {"Mar. 5 2025", 2025y / March / 5, "Mar. 5 2025"},
      {"SEPT 22nd, 2025", 2025y / September / 22, "SEPT 22nd, 2025"},
      {"1st january 2026", 2026y / January / 1, "1st january 2026"},
      {"(2025-03-05)", 2025y / March / 5, "2025-03-05"},
      {"13.03.2025", 2025y / March / 13, "13.03.2025"},
      {"13/04/2025", 2025y / April / 13, "13/04/2025"},
      {"04/13/2025", 2025y / April / 13, "04/13/2025"},
      {"07/07/2025", 2025y / July / 7, "07/07/2025"},
      {"29 February 2024", 2024y / February / 29, "29 February 2024"},
      {"in 1066-10-14", 1066y / October / 14, "1066-10-14"},  // years are not limited
  };
  for (const auto& c : cases) {
    auto found = find_dates(c.text);
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->date, c.date) << c.text;
    EXPECT_EQ(c.text.substr(found->start, found->end - found->start), c.matched) << c.text;
  }
}

TEST(FindDates, NoDateWhenItDoesNotExistOrCannotBeToldApart) {
  for (const char* text : {"03/04/2025", "05.03.2025", "31/31/2025", "00/00/2025", "2025-02-30",
                           "2025-13-01", "30 February 2025", "29 Feb 2025", "31 April 2025",
                           "5 Marching 2025", "March 2025", "12025-01-01", "no dates here", ""})
    EXPECT_FALSE(find_dates(text)) << text;
}

TEST(FindDates, EarliestStartWinsAndEachFormLooksOnlyAtItsFirstMatch) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      // The ISO date starts first, although day-month-year is tried first.
      {"paid 2025-01-10, due 5 March 2025", 2025y / January / 10},
      {"due 5 March 2025, paid 2025-01-10", 2025y / March / 5},
      // The numeric form's first match is ambiguous; its second is never looked at.
      {"02/03/2025 then 15/03/2025", std::nullopt},
      // Likewise a first match that is no real date.
      {"31 April 2025 or 5 May 2025", std::nullopt},
      {"31 April 2025 or May 5, 2025", 2025y / May / 5},
  };
  for (const auto& c : cases) {
    auto found = find_dates(c.text);
    EXPECT_EQ(found.has_value(), c.date.has_value()) << c.text;
    if (found && c.date) {
      EXPECT_EQ(found->date, *c.date) << c.text;
    }
  }
}

TEST(FormatAmount, CurrencyWordsBecomeSigns) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Rs. 1,250.00", "₹1,250.00"}, {"rs 20", "₹20"}, {"INR 500", "₹500"}, {"USD 5", "$5"},
      {"eur 7.5", "€7.5"},           {"GBP 3", "£3"},  {"£20", "£20"},      {"$ 12,000", "$12,000"},
      {"₹99.99", "₹99.99"},
  };
  for (const auto& c : cases) {
    auto m = currency_pattern().find(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(format_amount(m->group(1), m->group(2)), c.expected) << c.text;
  }
}

TEST(FindTotalAmount, LastLabelledAmountWins) {
  struct Case {
    const char* text;
    std::optional<std::string> amount;
    std::string snippet;
  } cases[] = {
      // "total" inside "Subtotal" is no whole word; the line feed in the excerpt is a space.
      {"Coffee $4.00\nSubtotal $40.00\nTax $3.20\nTotal $43.20\nThank you", "$43.20",
       "Tax $3.20 Total $43.20"},
      {"Total: $43.20 and later Amount due $40.00", "$40.00", "and later Amount due $40.00"},
      {"GRAND TOTAL: Rs. 1,250.00", "₹1,250.00", "GRAND TOTAL: Rs. 1,250.00"},
      // The amount starts more than 20 bytes after the label, and the text holds two.
      {"Total (incl. all taxes and fees) $43.20, paid $50", std::nullopt, ""},
      // No label: one amount, however often, is the total.
      {"paid $5 today and $5 tomorrow", "$5", "paid $5 today and $5 tomorr"},
      {"USD 5 here, $5 there", "$5", "USD 5 here, $5 there"},
      {"$5 and $6", std::nullopt, ""},
      {"Total: none", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto found = find_total_amount(c.text);
    ASSERT_EQ(found.has_value(), c.amount.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->amount, *c.amount) << c.text;
    EXPECT_EQ(found->snippet, c.snippet) << c.text;
  }
}

TEST(Excerpt, CutsOnCharacterBoundariesAndFlattensLines) {
  std::string text = "ab\u00E9cd";           // é is bytes 2 and 3
  EXPECT_EQ(excerpt(text, 3, 3), "\u00E9");  // both ends moved outward
  EXPECT_EQ(excerpt(text, 0, 100), text);    // kept inside the text
  EXPECT_EQ(excerpt("  one\ntwo \n", 0, 11), "one two");

  std::string long_text(159, 'x');
  long_text += "\u20AC\u20AC";  // the 160-byte cut falls inside the first euro sign
  EXPECT_EQ(excerpt(long_text, 0, long_text.size()), std::string(159, 'x'));
}

}  // namespace
}  // namespace vellumark
