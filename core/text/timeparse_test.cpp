#include "core/text/timeparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumark {
namespace {

using namespace std::chrono;
using K = QueryKind;

// Wednesday 11 March 2026, 02:30 at +05:30: the UTC date (10 March) is not the local one.
constexpr const char* kOffset = "+05:30";
const LocalNow kNow{*parse_rfc3339("2026-03-11T02:30:00+05:30"), hours(5) + minutes(30)};

// A local wall-clock time at the offset of kNow.
DateTime local(const std::string& wall) {
  return *parse_rfc3339(wall + kOffset);
}

struct Case {
  const char* query;
  const char* text;
  const char* start = nullptr;  // local wall-clock times; null when absent
  const char* end = nullptr;
  const char* moment = nullptr;
  std::vector<QueryKind> kinds = {};
  bool activity = false;
};

void expect_case(const Case& c, const LocalNow& now) {
  SCOPED_TRACE(c.query);
  TimeQuery q = parse_time_range(c.query, now);
  EXPECT_EQ(q.text, c.text);
  EXPECT_EQ(q.kinds, c.kinds);
  EXPECT_EQ(q.is_activity_question, c.activity);
  if (c.start) {
    ASSERT_TRUE(q.range);
    EXPECT_EQ(format_rfc3339(q.range->start), format_rfc3339(local(c.start)));
    EXPECT_EQ(format_rfc3339(q.range->end), format_rfc3339(local(c.end)));
  } else {
    EXPECT_FALSE(q.range) << format_rfc3339(q.range->start);
  }
  if (c.moment) {
    ASSERT_TRUE(q.moment);
    EXPECT_EQ(format_rfc3339(*q.moment), format_rfc3339(local(c.moment)));
  } else {
    EXPECT_FALSE(q.moment);
  }
}

TEST(TimeParse, NamedDaysAndPeriods) {
  const Case cases[] = {
      {"today?", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
      {"Earlier Today", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
      {"invoice From YESTERDAY", "invoice From", "2026-03-10T00:00:00", "2026-03-11T00:00:00"},
      {"pdf from last week",
       "from",
       "2026-03-02T00:00:00",
       "2026-03-09T00:00:00",
       nullptr,
       {K::Pdf}},
      {"this week", "", "2026-03-09T00:00:00", "2026-03-16T00:00:00"},
      // Reaches to now, not to the end of February.
      {"last month", "", "2026-02-01T00:00:00", "2026-03-11T02:31:00"},
      {"this month", "", "2026-03-01T00:00:00", "2026-03-12T00:00:00"},
      {"earlier", "", "2026-03-10T14:30:00", "2026-03-11T02:31:00"},
      // The first row found wins; the other phrase stays in the text.
      {"yesterday or last week", "or last week", "2026-03-10T00:00:00", "2026-03-11T00:00:00"},
      {"last week, today", "last week", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
      // Phrases need a space on each side: a word that merely contains one is not it.
      {"todays yesterdays", "todays yesterdays"},
      {"façade TODAY déjà", "façade déjà", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, CountedPeriods) {
  const Case cases[] = {
      {"last 7 days", "", "2026-03-04T02:30:00", "2026-03-11T02:31:00"},
      {"last 0 days", "", "2026-03-11T02:30:00", "2026-03-11T02:31:00"},
      {"past 2 weeks notes",
       "",
       "2026-02-25T02:30:00",
       "2026-03-11T02:31:00",
       nullptr,
       {K::Document}},
      {"last 1 month", "", "2026-02-09T02:30:00", "2026-03-11T02:31:00"},
      {"3 days ago", "", "2026-03-08T00:00:00", "2026-03-09T00:00:00"},
      {"5 Days Ago", "", "2026-03-06T00:00:00", "2026-03-07T00:00:00"},
      {"one day ago", "", "2026-03-10T00:00:00", "2026-03-11T00:00:00"},
      // Centred on the day N weeks or months back.
      {"2 weeks ago", "", "2026-02-22T00:00:00", "2026-03-01T00:00:00"},
      {"a month ago", "", "2026-01-25T00:00:00", "2026-02-24T00:00:00"},
      {"two months ago", "", "2025-12-26T00:00:00", "2026-01-25T00:00:00"},
      // "last N" is looked for first and wins over an earlier "ago".
      {"2 days ago last 3 days", "2 days ago", "2026-03-08T02:30:00", "2026-03-11T02:31:00"},
      // A window from the count stands; "tonight" without a day is left alone.
      {"last 3 days tonight", "tonight", "2026-03-08T02:30:00", "2026-03-11T02:31:00"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, WeekdaysCountBackToTheirLatestStart) {
  const Case cases[] = {
      {"wednesday", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
      {"last wednesday", "", "2026-03-04T00:00:00", "2026-03-05T00:00:00"},
      {"this wed", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00"},
      // "last" only matters on the day itself.
      {"last monday", "", "2026-03-09T00:00:00", "2026-03-10T00:00:00"},
      {"meeting on tues", "meeting", "2026-03-10T00:00:00", "2026-03-11T00:00:00"},
      {"Thursday", "", "2026-03-05T00:00:00", "2026-03-06T00:00:00"},
      {"sun photos", "photos", "2026-03-08T00:00:00", "2026-03-09T00:00:00"},
      // A caseless match read back through case folding (long s).
      {"\u017Fat", "", "2026-03-07T00:00:00", "2026-03-08T00:00:00"},
      // A weekday found keeps the month from being looked for.
      {"friday march 3", "march 3", "2026-03-06T00:00:00", "2026-03-07T00:00:00"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, MonthsMeanTheLatestThatHasBegun) {
  const Case cases[] = {
      {"december", "", "2025-12-01T00:00:00", "2026-01-01T00:00:00"},
      {"in march", "", "2026-03-01T00:00:00", "2026-04-01T00:00:00"},
      {"march 5", "", "2026-03-05T00:00:00", "2026-03-06T00:00:00"},
      // This year's March even when the day is still to come.
      {"march 25th", "", "2026-03-25T00:00:00", "2026-03-26T00:00:00"},
      {"on Jan. 5th", "", "2026-01-05T00:00:00", "2026-01-06T00:00:00"},
      {"sept 3", "", "2025-09-03T00:00:00", "2025-09-04T00:00:00"},
      // Not a date: nothing is set, but the phrase is gone.
      {"feb 30", ""},
      {"trip in march 2024", "trip 2024", "2026-03-01T00:00:00", "2026-04-01T00:00:00"},
      // "may" is read as the month wherever it stands as a word.
      {"what may happen", "what happen", "2025-05-01T00:00:00", "2025-06-01T00:00:00"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, ClockTimesSetAMomentOnTheirDay) {
  const Case cases[] = {
      {"screenshots around 3pm",
       "",
       "2026-03-11T00:00:00",
       "2026-03-12T00:00:00",
       "2026-03-11T15:00:00",
       {K::Screenshot}},
      {"12am", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00", "2026-03-11T00:00:00"},
      {"12pm", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00", "2026-03-11T12:00:00"},
      {"13pm", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00", "2026-03-11T13:00:00"},
      {"11:75pm", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00", "2026-03-11T23:59:00"},
      {"call at 9:05 AM", "call", "2026-03-11T00:00:00", "2026-03-12T00:00:00",
       "2026-03-11T09:05:00"},
      {"99am", "", "2026-03-11T00:00:00", "2026-03-12T00:00:00", "2026-03-11T23:00:00"},
      // The clock time lands on the day found before it; the part of the day keeps it.
      {"yesterday evening at 9pm", "", "2026-03-10T17:00:00", "2026-03-10T22:00:00",
       "2026-03-10T21:00:00"},
      // With a window from a period, the moment is taken today and the window stands.
      {"last week at 3pm", "", "2026-03-02T00:00:00", "2026-03-09T00:00:00", "2026-03-11T15:00:00"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, PartsOfTheDayNarrowADay) {
  const Case cases[] = {
      {"what was I doing yesterday afternoon",
       "what was I doing",
       "2026-03-10T12:00:00",
       "2026-03-10T17:00:00",
       "2026-03-10T14:30:00",
       {},
       true},
      {"this morning", "this", "2026-03-11T05:00:00", "2026-03-11T12:00:00", "2026-03-11T08:30:00"},
      {"friday night", "", "2026-03-06T20:00:00", "2026-03-07T00:00:00", "2026-03-06T22:00:00"},
      {"today tonight", "", "2026-03-11T18:00:00", "2026-03-12T00:00:00", "2026-03-11T21:00:00"},
      // Alone it sets no window.
      {"tonight", "tonight"},
      {"morning run", "morning run"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

TEST(TimeParse, KindsAndActivityQuestions) {
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"screen shot of the code in excel",
       "of the in",
       nullptr,
       nullptr,
       nullptr,
       {K::Screenshot, K::Code, K::Spreadsheet}},
      // Video words stay in the text; "videos" is no listed word.
      {"videos on youtube video", "videos on youtube video", nullptr, nullptr, nullptr, {K::Video}},
      // Video is tested before Webpage, whatever the order in the query.
      {"blog post youtube", "youtube", nullptr, nullptr, nullptr, {K::Video, K::Webpage}},
      {"PDFs and pdf Downloads", "and", nullptr, nullptr, nullptr, {K::Pdf, K::Download}},
      {"word file (notes)", "", nullptr, nullptr, nullptr, {K::Document}},
      {"what did I do on thursday",
       "what did I do",
       "2026-03-05T00:00:00",
       "2026-03-06T00:00:00",
       nullptr,
       {},
       true},
      {"What were   I coding", "What were I", nullptr, nullptr, nullptr, {K::Code}, true},
      {"what I was doing", "what I was doing"},
  };
  for (const Case& c : cases) expect_case(c, kNow);
}

// Local midnights use the offset in force now, also for dates before the change of offset:
// on Wednesday 11 March 2026 at -04:00, the days before 8 March were at -05:00.
TEST(TimeParse, DatesAcrossADaylightSavingChangeUseTodaysOffset) {
  const LocalNow now{*parse_rfc3339("2026-03-11T10:00:00-04:00"), hours(-4)};
  struct {
    const char* query;
    const char* start;
    const char* end;
  } cases[] = {
      {"last week", "2026-03-02T04:00:00Z", "2026-03-09T04:00:00Z"},
      {"december", "2025-12-01T04:00:00Z", "2026-01-01T04:00:00Z"},
      {"last thursday", "2026-03-05T04:00:00Z", "2026-03-06T04:00:00Z"},
      {"a week ago", "2026-03-01T04:00:00Z", "2026-03-08T04:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    TimeQuery q = parse_time_range(c.query, now);
    ASSERT_TRUE(q.range);
    EXPECT_EQ(format_rfc3339(q.range->start), c.start);
    EXPECT_EQ(format_rfc3339(q.range->end), c.end);
  }
}

}  // namespace
}  // namespace vellumark
