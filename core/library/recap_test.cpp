/*
 * Checks recap figures in two ways: the pure date functions are called with literal values, and
 * the store queries run against a test store that the fixture fills through its helpers. Each
 * store test records events around a chosen period and then asks for the figure, so the expected
 * values depend on what was inserted before each call.
 */
#include "core/library/recap.h"

#include <gtest/gtest.h>

#include "core/base/sqlite.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using namespace std::chrono;
using testing::app_switch;
using testing::at;
using testing::TestStore;

TEST(WeekBusiestDay, LargestCountAndTheLaterDateOnATie) {
  // An empty map gives no day, whereas a map whose single day has a count of 0, as in the last
  // check, still gives that day.
  EXPECT_FALSE(week_busiest_day({}));
  // March 2 and March 4 tie at 40, and the later one wins. The map sorts its keys, so the order
  // written here does not matter.
  EXPECT_EQ(
      week_busiest_day({{2026y / March / 2, 40}, {2026y / March / 4, 40}, {2026y / March / 3, 12}}),
      2026y / March / 4);
  EXPECT_EQ(week_busiest_day({{2026y / March / 2, 41}, {2026y / March / 4, 40}}),
            2026y / March / 2);
  EXPECT_EQ(week_busiest_day({{2026y / March / 5, 0}}), 2026y / March / 5);
}

// Monday and Sunday are the two ends of the name table, ISO numbers 1 and 7 at indexes 0 and 6,
// where a shift by one would show.
TEST(WeekdayName, NamesFromMonday) {
  EXPECT_FALSE(weekday_name(std::nullopt));
  EXPECT_EQ(weekday_name(2026y / March / 2), "Monday");
  EXPECT_EQ(weekday_name(2026y / March / 7), "Saturday");
  EXPECT_EQ(weekday_name(2026y / March / 8), "Sunday");
  EXPECT_EQ(weekday_name(2024y / February / 29), "Thursday");
  // February 30 can be written as a date value but is not ok(), so it must give no name rather
  // than roll over into March.
  EXPECT_FALSE(weekday_name(2026y / February / 30));
}

// gtest builds a new fixture for each test, so the events of one test do not reach the counts of
// another.
class RecapStoreTest : public ::testing::Test {
 protected:
  TestStore db;
  std::int64_t record(Event e) { return db.store.insert_event(e).value(); }
  // Records an application event lasting the given minutes and returns its id. With 0 minutes no
  // end is set here, and the query then counts the event's length as 0.
  std::int64_t app(std::string_view start, double minutes, std::string name) {
    Event e = app_switch(at(start), "com.example." + name, name, "window");
    if (minutes > 0) e.timestamp_end = testing::minutes_after(e.timestamp_start, minutes);
    return record(e);
  }
};

TEST_F(RecapStoreTest, TopAppByTimeInFrontThenByEvents) {
  const std::int64_t from = to_ms(at("2026-03-02T00:00:00Z"));
  const std::int64_t to = to_ms(at("2026-03-09T00:00:00Z"));
  // An empty period is a failure with the no-rows error, not an empty name; callers tell it from
  // other failures with is_no_rows.
  auto none = top_app_between(db.store, from, to);
  ASSERT_FALSE(none);
  EXPECT_TRUE(is_no_rows(none.error()));

  app("2026-03-02T09:00:00Z", 30, "Editor");
  app("2026-03-02T10:00:00Z", 10, "Mail");
  app("2026-03-02T11:00:00Z", 20, "Mail");
  app("2026-03-02T12:00:00Z", 0, "Mail");       // no end: no time, but one more event
  app("2026-03-10T12:00:00Z", 600, "Outside");  // after the period
  // At eight hours this visit is far longer than any application's time in the period, so it would
  // change the result if the query did not filter by source.
  Event page = testing::page_visit(at("2026-03-02T12:00:00Z"), "https://example.com/");
  page.timestamp_end = at("2026-03-02T20:00:00Z");
  record(page);                                                    // pages are not applications
  // Mail has 10 + 20 + 0 minutes and Editor has 30, so the time ties and the event count decides,
  // three to one.
  EXPECT_EQ(top_app_between(db.store, from, to).value(), "Mail");  // 30 min, 3 events

  app("2026-03-03T09:00:00Z", 0, "Editor");
  app("2026-03-03T09:30:00Z", 0, "Editor");
  // Equal time (30 minutes each): Editor has four events to Mail's three.
  EXPECT_EQ(top_app_between(db.store, from, to).value(), "Editor");
  // Both ends of the period count.
  EXPECT_EQ(top_app_between(db.store, to_ms(at("2026-03-02T10:00:00Z")),
                            to_ms(at("2026-03-02T11:00:00Z")))
                .value(),
            "Mail");
}

// The figure goes by when the event started, not by the date that was found: all the due dates lie
// after the starts asked for, yet the counts differ.
TEST_F(RecapStoreTest, DatesFoundSinceCountsByTheirEventsStart) {
  const std::int64_t old_event =
      record(testing::file_event(at("2026-02-01T09:00:00Z"), EventType::created, "/a.pdf"));
  const std::int64_t new_event =
      record(testing::file_event(at("2026-03-03T09:00:00Z"), EventType::created, "/b.pdf"));
  auto& conn = db.store.conn();
  ASSERT_TRUE(
      conn.exec("INSERT INTO file_dates (source_ref, event_id, label, date, snippet) VALUES "
                "('/a.pdf', " +
                std::to_string(old_event) +
                ", 'Due', '2026-04-01', 's'),"
                "('/b.pdf', " +
                std::to_string(new_event) +
                ", 'Due', '2026-04-01', 's'),"
                "('/b.pdf', " +
                std::to_string(new_event) +
                ", 'Renewal', '2026-05-01', 's'),"
                "('/c.pdf', 999999, 'Due', '2026-04-01', 's')"));  // its event is gone
  // Both dates of /b.pdf count, as rows are counted and not files. The next call starts at the
  // very millisecond of the event and still gives 2, since the bound is inclusive.
  EXPECT_EQ(count_dates_found_since(db.store, to_ms(at("2026-03-02T00:00:00Z"))).value(), 2);
  EXPECT_EQ(count_dates_found_since(db.store, to_ms(at("2026-03-03T09:00:00Z"))).value(), 2);
  // From 0 on, the date of /a.pdf joins in. The row of /c.pdf stays out even here, because the
  // join finds no event for it.
  EXPECT_EQ(count_dates_found_since(db.store, 0).value(), 3);
  EXPECT_EQ(count_dates_found_since(db.store, to_ms(at("2026-03-04T00:00:00Z"))).value(), 0);
}

}  // namespace
}  // namespace vellumark
