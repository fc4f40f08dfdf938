#include "core/text/due.h"

#include <gtest/gtest.h>

#include "core/base/path_text.h"
#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using namespace std::chrono;
using testing::TestStore;
using testing::write_file;

TEST(ExtractDueDates, LabelAmountAndSnippetOfABill) {
  auto found = extract_due_dates("Invoice 42. Payment due: 15/04/2025 Amount \u20B91,250.00");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].date, 2025y / April / 15);
  EXPECT_EQ(found[0].label, "Pay by \u00B7 \u20B91,250.00");
  EXPECT_EQ(found[0].amount, "\u20B91,250.00");
  EXPECT_EQ(found[0].snippet, "voice 42. Payment due: 15/04/2025");

  // An amount may stand before its label; one further than 90 bytes after it is not near.
  found = extract_due_dates("Amount $500 payable by 5 March 2025");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Pay by \u00B7 $500");
  found = extract_due_dates("Due 5 March 2025." + std::string(90, ' ') + "$500");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Due");
  EXPECT_FALSE(found[0].amount);
}

TEST(ExtractDueDates, KindComesFromTheLabelWords) {
  struct Case {
    const char* text;
    std::optional<std::string> word;
    std::string label;
  } cases[] = {
      {"due by 2026-06-30", {}, "Due"},
      {"Renews on 2026-06-30", {}, "Renewal"},
      {"Expiry date 2026-06-30", {}, "Expires"},
      {"Warranty expires 01 Jan 2027", {}, "Expires"},  // "expir" is tested first
      {"Warranty: 2026-06-30", {}, "Warranty ends"},
      {"Policy end date 2026-06-30", {}, "Policy ends"},
      {"valid through 2026-06-30", {}, "Valid until"},
      {"Last date 2026-06-30", {}, "Last date"},
      {"DEADLINE 2026-06-30", {}, "Deadline"},
      {"Pay by 2026-06-30", {}, "Pay by"},
      // The document word leads only the due, renewal and expiry kinds.
      {"Renewal date: 2026-06-30", "Contract", "Contract renewal"},
      {"Expires 2026-06-30", "Contract", "Contract expires"},
      {"Due 2026-06-30", "Invoice", "Invoice due"},
      {"Deadline 2026-06-30", "Contract", "Deadline"},
      {"Payment due 2026-06-30", "Invoice", "Pay by"},
  };
  for (const auto& c : cases) {
    auto found = extract_due_dates(c.text, c.word);
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].label, c.label) << c.text;
  }
}

TEST(ExtractDueDates, DateMustFollowClosely) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"Due date: see the table below for details 5 March 2025", std::nullopt},
      {"Due within 24 bytes: 5 March 2025", 2025y / March / 5},
      {"Due                        5 March 2025", 2025y / March / 5},  // 24 bytes on
      {"Due                         5 March 2025", std::nullopt},      // 25 bytes on
      {"Valid until 12/12/1999", std::nullopt},
      {"Renews 5 March 2101", std::nullopt},
      {"Due 1 Jan 2000", 2000y / January / 1},
      {"Due 31 Dec 2100", 2100y / December / 31},
      {"Due: 03/04/2025", std::nullopt},  // day and month cannot be told apart
      {"nothing to pay here", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = extract_due_dates(c.text);
    ASSERT_EQ(found.size(), c.date ? 1u : 0u) << c.text;
    if (c.date) {
      EXPECT_EQ(found[0].date, *c.date) << c.text;
    }
  }
}

TEST(ExtractDueDates, NextLabelEndsTheWindowAndRepeatsAreDropped) {
  auto found = extract_due_dates("Due date: Expires on 5 March 2025");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "Expires");
  EXPECT_EQ(found[0].snippet, "Due date: Expires on 5 March 2025");

  found = extract_due_dates("Due 5 March 2025. Reminder: due 5 March 2025. Deadline 5 March 2025");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].label, "Due");
  EXPECT_EQ(found[1].label, "Deadline");
  EXPECT_EQ(found[1].date, 2025y / March / 5);
}

// A bill lists its lines, then the total, then the due date: the amount to pay is the one
// after the total label, not the first line's.
TEST(ExtractDueDates, TheAmountAfterATotalLabelIsPreferred) {
  struct Case {
    std::string text;
    const char* label;
  } cases[] = {
      {"boiler valve $420.00\nLabour $195.00\nTotal due: $615.00\nDue date: 15 January 2027",
       "Invoice due \u00B7 $615.00"},
      {"Labour $195.00\nboiler valve $420.00\nTotal due: $615.00\nDue date: 15 January 2027",
       "Invoice due \u00B7 $615.00"},
      // The total may follow the date.
      {"Due date: 15 January 2027\nvalve $420.00\nAmount due $615.00", "Invoice due \u00B7 $615.00"},
      // Of two labelled amounts the one whose label is nearest the due date's.
      {"Total $615.00 Due date: 15 January 2027 Amount paid: $0.00", "Invoice due \u00B7 $615.00"},
      {"Amount paid: $0.00\nlines $1.00\nBalance due $615.00 Due date: 15 January 2027",
       "Invoice due \u00B7 $615.00"},
      // No total label: the first amount near the due date, as before.
      {"valve $420.00 labour $195.00 Due date: 15 January 2027", "Invoice due \u00B7 $420.00"},
      // A labelled amount too far from the due date is not near it.
      {std::string("Total $9.00") + std::string(80, ' ') + "Due date: 15 January 2027 pay $615.00",
       "Invoice due \u00B7 $615.00"},
  };
  for (const auto& c : cases) {
    auto found = extract_due_dates(c.text, "Invoice");
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].label, c.label) << c.text;
    EXPECT_EQ(found[0].date, 2027y / January / 15) << c.text;
  }
}

class UpcomingDatesTest : public ::testing::Test {
 protected:
  void add_file(const std::string& path, const std::string& name) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO file_info (path, event_id, name, ext, scanned_ms) VALUES (?, 1, ?, 'pdf', 0)",
        path, name));
  }
  void add_page(std::int64_t id, std::optional<std::string> title, std::string url) {
    ASSERT_TRUE(
        conn().execute("INSERT INTO events (id, ts_start, source, event, platform, title, url) "
                       "VALUES (?, 0, 'browser', 'visited', 'other', ?, ?)",
                       id, title, url));
  }
  void save(const std::string& source, std::int64_t event_id, const std::string& label, Date date,
            std::optional<std::string> amount = {}) {
    DueDate due{.label = label, .snippet = label + " snippet", .amount = amount, .date = date};
    ASSERT_TRUE(save_due_dates(t_.store, source, event_id, due));
  }
  Connection& conn() { return t_.store.conn(); }

  TestStore t_{false};
};

TEST_F(UpcomingDatesTest, SavingTheSameSourceDateAndLabelKeepsOneRow) {
  save("/bills/a.pdf", 1, "Due", 2025y / May / 1, "$5");
  save("/bills/a.pdf", 1, "Due", 2025y / May / 1, "$6");
  save("/bills/a.pdf", 1, "Pay by", 2025y / May / 1);
  save("/bills/b.pdf", 2, "Due", 2025y / May / 1);
  EXPECT_EQ(conn().query_int("SELECT count(*) FROM file_dates")->value_or(-1), 3);
  EXPECT_EQ(conn().query_int("SELECT count(*) FROM file_dates WHERE amount IS NULL")->value_or(-1),
            2);
  EXPECT_EQ(conn()
                .query_int("SELECT count(*) FROM file_dates WHERE date = '2025-05-01' AND "
                           "amount = '$5'")
                ->value_or(-1),
            1);
}

TEST_F(UpcomingDatesTest, ListsFilesAndPagesFromTheDayOnNearestFirst) {
  std::string kept = (t_.dir / "kept.pdf").string();
  std::string gone = (t_.dir / "gone.pdf").string();
  write_file(kept, "%PDF");
  add_file(kept, "kept.pdf");
  add_file(gone, "gone.pdf");
  add_page(7, "Electricity bill", "https://power.example/bill");
  add_page(8, std::nullopt, "https://untitled.example/");

  save(kept, 1, "Renewal", 2025y / June / 30, "$9");
  save(gone, 2, "Due", 2025y / May / 20);  // its file has been deleted
  save("page:7", 7, "Pay by", 2025y / May / 10);
  save("page:8", 8, "Due", 2025y / May / 10);
  save("page:99", 99, "Due", 2025y / May / 10);  // no event row at all
  save(kept, 1, "Expires", 2025y / April / 30);  // before the day
  save(kept, 1, "Due", 2025y / May / 1);         // on the day itself

  auto list = upcoming_dates(t_.store, 2025y / May / 1);
  ASSERT_TRUE(list) << to_string(list.error());
  ASSERT_EQ(list->size(), 5u);
  const auto& l = *list;
  EXPECT_EQ(l[0].date, "2025-05-01");
  EXPECT_EQ(l[0].days_away, 0);
  EXPECT_EQ(l[1].name, "Electricity bill");  // same day: by row id
  EXPECT_EQ(l[1].url, "https://power.example/bill");
  EXPECT_FALSE(l[1].path);
  EXPECT_EQ(l[1].days_away, 9);
  EXPECT_EQ(l[2].name, "page:8");  // the page has no title
  EXPECT_EQ(l[3].name, "page:99");
  EXPECT_FALSE(l[3].url);
  EXPECT_EQ(l[3].event_id, 99);
  EXPECT_EQ(l[4].name, "kept.pdf");
  EXPECT_EQ(l[4].path, kept);
  EXPECT_FALSE(l[4].url);
  EXPECT_EQ(l[4].days_away, 60);
  EXPECT_EQ(l[4].amount, "$9");
  EXPECT_EQ(l[4].label, "Renewal");
  EXPECT_EQ(l[4].snippet, "Renewal snippet");

  auto limited = upcoming_dates(t_.store, 2025y / May / 1, 2);
  ASSERT_TRUE(limited);
  ASSERT_EQ(limited->size(), 2u);
  EXPECT_EQ((*limited)[1].name, "Electricity bill");
  // The limit is compared once an entry is in: 0 stops after the first.
  auto zero = upcoming_dates(t_.store, 2025y / May / 1, 0);
  ASSERT_TRUE(zero);
  ASSERT_EQ(zero->size(), 1u);
  EXPECT_EQ((*zero)[0].date, "2025-05-01");

  auto later = upcoming_dates(t_.store, 2025y / July / 1);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->empty());
}

TEST_F(UpcomingDatesTest, AFileIsLookedForByTheBytesOfItsPath) {
  // A name that is not UTF-8 is stored as its path text, which gives its bytes back.
  const std::filesystem::path odd = t_.dir / std::string("caf\xe9.pdf");
  write_file(odd, "%PDF");
  add_file(path_text(odd), "caf\u00e9.pdf");
  save(path_text(odd), 1, "Due", 2025y / May / 2);
  auto list = upcoming_dates(t_.store, 2025y / May / 1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].path, path_text(odd));
}

TEST_F(UpcomingDatesTest, UnreadableStoredDateIsNoFailure) {
  ASSERT_TRUE(
      conn().execute("INSERT INTO file_dates (source_ref, event_id, label, date, snippet) "
                     "VALUES ('page:1', NULL, 'Due', 'soon', 's')"));
  auto list = upcoming_dates(t_.store, 2025y / May / 1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].days_away, 0);
  EXPECT_FALSE((*list)[0].event_id);
  EXPECT_EQ(dump_compact(to_json((*list)[0])),
            R"({"id":1,"label":"Due","date":"soon","days_away":0,"name":"page:1","path":null,)"
            R"("url":null,"event_id":null,"snippet":"s","amount":null})");
}

TEST_F(UpcomingDatesTest, StoreFailuresAreReported) {
  ASSERT_TRUE(conn().exec("DROP TABLE file_dates"));
  EXPECT_FALSE(upcoming_dates(t_.store, 2025y / May / 1));
  DueDate due{.label = "Due", .snippet = "s", .date = 2025y / May / 1};
  EXPECT_FALSE(save_due_dates(t_.store, "x", 1, due));
}

}  // namespace
}  // namespace vellumark
