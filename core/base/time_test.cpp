/*
 * Checks the text forms and day arithmetic with fixed instants, so that only the out-of-range case
 * depends on the system clock. Several tests format a parsed value again, so they rely on both
 * directions.
 */
#include "core/base/time.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

using namespace std::chrono;

TEST(Time, FormatsRfc3339WithMillisecondsOnlyWhenPresent) {
  // The cases cover zero padding of the fraction, an instant before the epoch, both ends of the
  // four-digit years, and a five-digit year, which takes the separate formatting path.
  struct Case {
    std::int64_t ms;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1'772'926'200'000, "2026-03-07T23:30:00Z"},
      {1'772'926'200'045, "2026-03-07T23:30:00.045Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'001, "10000-01-01T00:00:00.001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(DateTime(milliseconds(c.ms))), c.expected);
  EXPECT_EQ(format_rfc3339_offset(DateTime(milliseconds(1'772'926'200'045))),
            "2026-03-07T23:30:00.045+00:00");
}

TEST(Time, ParsesAnyOffsetToUtc) {
  auto t = parse_rfc3339("2026-03-08T01:30:00+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(format_rfc3339(*t), "2026-03-07T23:30:00Z");
  auto frac = parse_rfc3339("2026-03-07T23:30:00.1234567Z");
  ASSERT_TRUE(frac);
  EXPECT_EQ(to_ms(*frac) % 1000, 123);
  // These are, in order: empty, date only, an impossible day, no offset, an offset without its
  // colon, and trailing text.
  for (const char* bad : {"", "2026-03-07", "2026-02-30T00:00:00Z", "2026-03-07T23:30:00",
                          "2026-03-07T23:30:00+0200", "2026-03-07T23:30:00Zjunk"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(Time, OutOfRangeMillisecondsGiveTheCurrentTime) {
  DateTime before = system_now();
  DateTime t = datetime_from_ms(INT64_MAX);
  EXPECT_GE(t, before);
  // A negative value within the range must come back unchanged rather than be replaced by the
  // clock.
  EXPECT_EQ(to_ms(datetime_from_ms(-5)), -5);
}

TEST(Time, DayKeyIsTheUtcDate) {
  EXPECT_EQ(day_key(*parse_rfc3339("2026-03-07T23:30:00Z")), "2026-03-07");
  EXPECT_EQ(day_key(*parse_rfc3339("2026-03-08T00:00:00.001Z")), "2026-03-08");
}

TEST(Time, LocalMidnightUsesTheGivenOffset) {
  // At -5 hours this instant is 21:00 on 10 March, so the local and UTC dates differ.
  LocalNow now{*parse_rfc3339("2026-03-11T02:00:00Z"), hours(-5)};
  EXPECT_EQ(format_date(now.today()), "2026-03-10");
  EXPECT_EQ(format_rfc3339(local_midnight(now.today(), now.offset)), "2026-03-10T05:00:00Z");
}

}  // namespace
}  // namespace vellumark
