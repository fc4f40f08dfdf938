/*
 * Checks the listings from the command's JSON arguments to its JSON reply, over rows put straight
 * into the store. A test first inserts its rows and lets go of the engine, then calls the command,
 * which locks the engine itself, and compares the ids in the order they were returned. Rows are
 * placed just inside and just outside a limit or a window, so a bound that is off by one changes
 * the list. The harness's clock supplies the zone, and the skipped and repeated midnights are
 * tried on the window function directly, without a store.
 */
#include "desktop/commands/history/timeline.h"

#include <gtest/gtest.h>
#include <time.h>

#include "core/testing/event_builders.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::at;
using vellumark::testing::file_event;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;
using vellumark::testing::system_event;

// Rows straight into the store, as they were captured.
std::int64_t insert(CommandHarness& h, const Event& e) {
  auto engine = h.engine();
  auto id = engine->store().insert_event(e);
  // The message is evaluated only when the check fails, so error() is not touched on a good
  // result. The 0 returned after a failure lets the test run on to its own comparisons.
  EXPECT_TRUE(id) << to_string(id.error());
  return id.value_or(0);
}

// Keeps the order of the reply, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::int64_t> ids_of(const OrderedJson& events) {
  std::vector<std::int64_t> ids;
  for (const auto& e : events) ids.push_back(e["id"].get<std::int64_t>());
  return ids;
}

Event note(DateTime start) {
  Event e = make_event(SourceType::note, EventType::modified, start);
  e.window_title = "Shopping list";
  // The timeline asks the store to hide flagged rows; this flag is what keeps the note out.
  e.sensitivity_flags = kFlagNote;
  return e;
}

TEST(TimelineTest, NewestFirstWithoutSystemEventsOrNotesAndWithinTheLimit) {
  CommandHarness h;
  const DateTime t0 = at("2026-03-07T08:00:00Z");
  std::vector<std::int64_t> pages;
  // Five more than the default limit of 200. The newest 200 are pages[5] to pages[204], so the
  // last id in the reply is that of pages[5].
  for (int i = 0; i < 205; ++i)
    pages.push_back(
        insert(h, page_visit(t0 + i * 1min, "https://p" + std::to_string(i) + ".test/")));
  // This row and the note are later than the last page, which starts at minute 204. Were either
  // let through, it would come first and push a page out of the 200.
  insert(h, system_event(t0 + 300min, EventType::locked));
  insert(h, note(t0 + 301min));

  auto all = h.call("timeline");
  ASSERT_TRUE(all.ok) << all.json;
  ASSERT_EQ(all.value.size(), 200u);
  EXPECT_EQ(ids_of(all.value).front(), pages.back());
  EXPECT_EQ(ids_of(all.value).back(), pages[5]);

  // Zero is a limit like any other and gives an empty list; the default applies only when the
  // limit is absent or null.
  EXPECT_EQ(h.call("timeline", R"({"limit": 0})").json, "[]");
  EXPECT_EQ(h.call("timeline", R"({"limit": 2})").value.size(), 2u);
  // beforeMs at an event's start leaves that event out.
  const std::int64_t tenth = to_ms(t0 + 10min);
  auto before = h.call("timeline", R"({"limit": 3, "beforeMs": )" + std::to_string(tenth) + "}");
  // pages[10] starts exactly at the bound and is left out, so the three newest before it are 9, 8
  // and 7.
  EXPECT_EQ(ids_of(before.value), (std::vector<std::int64_t>{pages[9], pages[8], pages[7]}));
}

TEST(TimelineTest, SourcesKeepTheKnownNamesExactlyAndSystemNeverPasses) {
  CommandHarness h;
  const DateTime t0 = at("2026-03-07T08:00:00Z");
  const std::int64_t page = insert(h, page_visit(t0, "https://a.test/"));
  const std::int64_t file = insert(h, file_event(t0 + 1min, EventType::modified, "/home/u/a.txt"));
  insert(h, system_event(t0 + 2min, EventType::wake));
  struct Case {
    const char* sources;
    std::vector<std::int64_t> ids;
  };
  // "system" is a known name, so it stays in the filter and selects nothing. "File" and "nothing"
  // match no name and are dropped, which leaves an empty filter, and an empty filter means every
  // source, just like [] and null.
  const Case cases[] = {
      {R"(["system"])", {}},
      {R"(["file"])", {file}},
      {R"(["browser", "file", "browser"])", {file, page}},
      {R"(["File", "nothing"])", {file, page}},
      {R"([])", {file, page}},
      {R"(null)", {file, page}},
  };
  for (const Case& c : cases) {
    auto r = h.call("timeline", std::string(R"({"sources": )") + c.sources + "}");
    ASSERT_TRUE(r.ok) << c.sources << ": " << r.json;
    EXPECT_EQ(ids_of(r.value), c.ids) << c.sources;
  }
  // Repeats select nothing more, however many the page sends.
  std::string many = R"({"sources": [)";
  // The names are reduced to distinct sources before the query is built, so 100,000 repeats become
  // a single term.
  for (int i = 0; i < 100'000; ++i) many += i ? R"(,"file")" : R"("file")";
  auto repeated = h.call("timeline", many + "]}");
  ASSERT_TRUE(repeated.ok) << repeated.json.substr(0, 200);
  EXPECT_EQ(ids_of(repeated.value), std::vector<std::int64_t>{file});
  // An unknown name is ignored, but a value of the wrong type rejects the call: a bare string for
  // the list, a number for a name, a fraction for dayMs.
  EXPECT_FALSE(h.call("timeline", R"({"sources": "file"})").ok);
  EXPECT_FALSE(h.call("timeline", R"({"sources": [1]})").ok);
  EXPECT_FALSE(h.call("timeline", R"({"dayMs": 1.5})").ok);
}

// The local offset of the C library's zone (TZ) at an instant.
std::chrono::seconds system_offset(DateTime utc) {
  // floor rounds towards the past, so an instant before 1970 with a fraction of a second falls in
  // the second that contains it; a plain cast would round it towards 1970.
  const time_t t = std::chrono::floor<std::chrono::seconds>(utc).time_since_epoch().count();
  struct tm local {};
  localtime_r(&t, &local);
  return std::chrono::seconds(local.tm_gmtoff);
}

TEST(TimelineTest, ADayIsItsLocalMidnightFor86400SecondsAcrossClockChanges) {
  vellumark::testing::ScopedEnv tz("TZ", "Europe/Berlin");
  // localtime_r need not look at TZ again by itself, so the C library is told to read the changed
  // value.
  tzset();
  struct Case {
    const char* day;  // any moment of the day
    const char* first_in;
    const char* last_in;
  };
  // In spring midnight is at +1, 23:00Z the evening before, and 24 hours later it is already 01:00
  // local on 30 March. In autumn midnight is at +2, 22:00Z, and the window closes at 23:00 local,
  // an hour before the date ends. The second case asks with the first instant itself, which must
  // belong to its own day.
  const Case cases[] = {
      // Spring: 23 hours long (02:00 becomes 03:00); the window still lasts 24 hours.
      {"2026-03-29T20:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29T22:59:59.999Z"},
      {"2026-03-28T23:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29T22:59:59.999Z"},
      // Autumn: 25 hours long (03:00 becomes 02:00).
      {"2026-10-25T12:00:00Z", "2026-10-24T22:00:00Z", "2026-10-25T21:59:59.999Z"},
      // An ordinary day in winter.
      {"2026-01-10T22:59:00Z", "2026-01-09T23:00:00Z", "2026-01-10T22:59:59.999Z"},
  };
  for (const Case& c : cases) {
    CommandHarness fresh;
    fresh.clock.set_zone(system_offset);
    const DateTime first = at(c.first_in);
    const DateTime last = at(c.last_in);
    // The rows one millisecond outside either end show that the start belongs to the window and
    // the end does not.
    insert(fresh, page_visit(first - 1ms, "https://before.test/"));
    const std::int64_t a = insert(fresh, page_visit(first, "https://first.test/"));
    const std::int64_t b = insert(fresh, page_visit(last, "https://last.test/"));
    insert(fresh, page_visit(last + 1ms, "https://after.test/"));
    auto r = fresh.call("timeline", R"({"dayMs": )" + std::to_string(to_ms(at(c.day))) + "}");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(ids_of(r.value), (std::vector<std::int64_t>{b, a})) << c.day;
  }
}

// A dayMs no date-time can hold stands for now: the window is today's, by the platform's
// clock and its local offset.
TEST(TimelineTest, ADayOutOfRangeIsTodayByThePlatformsClock) {
  CommandHarness h;
  h.clock.set_utc(at("2031-05-02T12:00:00Z"));
  // At +2 the local time is 14:00 on 2 May, so today began at 22:00Z on 1 May and lasts until just
  // before 22:00Z on 2 May.
  h.clock.set_offset(2h);
  insert(h, page_visit(at("2031-05-01T21:59:59.999Z"), "https://yesterday.test/"));
  const std::int64_t first = insert(h, page_visit(at("2031-05-01T22:00:00Z"), "https://a.test/"));
  const std::int64_t last =
      insert(h, page_visit(at("2031-05-02T21:59:59.999Z"), "https://b.test/"));
  insert(h, page_visit(at("2031-05-02T22:00:00Z"), "https://tomorrow.test/"));
  // The first two lie one millisecond beyond the years 0 to 9999 on either side; the others are
  // the ends of the 64-bit range, which still parse as integers.
  for (const char* day_ms :
       {"253402300800000", "-62167219200001", "9223372036854775807", "-9223372036854775808"}) {
    auto r = h.call("timeline", std::string(R"({"dayMs": )") + day_ms + "}");
    ASSERT_TRUE(r.ok) << day_ms << ": " << r.json;
    EXPECT_EQ(ids_of(r.value), (std::vector<std::int64_t>{last, first})) << day_ms;
  }
}

TEST(TimelineTest, AMidnightSkippedOrRepeatedStartsTheDayAtItsFirstInstant) {
  FakeClock zone;
  const DateTime change = at("2026-05-10T00:00:00Z");
  // The clock jumps from 23:30 to 00:30 local: midnight of 10 May never happens there.
  zone.set_zone([&](DateTime t) { return t < change ? -30min : 30min; });
  // Neither candidate is real: 00:30Z was computed with -30 minutes but has +30, and 23:30Z was
  // computed with +30 but has -30. The search between them then finds the first millisecond dated
  // 10 May, which is the change itself.
  EXPECT_EQ(local_day_window(at("2026-05-10T12:00:00Z"), zone).start, change);
  // The clock goes back from 00:30 to 23:30: 10 May begins, ends and begins again.
  zone.set_zone([&](DateTime t) { return t < change ? 30min : -30min; });
  const TimeWindow twice = local_day_window(at("2026-05-10T12:00:00Z"), zone);
  // Both midnights are real here: 23:30Z at +30 minutes and 00:30Z at -30. The earlier one has to
  // win, or the first half hour of 10 May would be missing from its own day.
  EXPECT_EQ(twice.start, at("2026-05-09T23:30:00Z"));
  EXPECT_EQ(twice.end - twice.start, 24h);
}

TEST(ThreadCommandsTest, RecentThreadsNewestEndFirstAndOneThreadWithItsEvents) {
  CommandHarness h;
  const DateTime t0 = at("2026-03-07T08:00:00Z");
  // The later event is inserted first, and is linked first below, so neither the ids nor the links
  // are in time order. Getting {early, late} back shows that the events are sorted by time.
  const std::int64_t late = insert(h, page_visit(t0 + 5min, "https://b.test/"));
  const std::int64_t early = insert(h, page_visit(t0, "https://a.test/"));
  {
    // The block ends the use of the engine before the next call, because the commands lock the
    // engine's mutex themselves.
    auto engine = h.engine();
    auto& conn = engine->store().conn();
    // The threads 10, 11 and 12 end 0, 60 and 2 minutes after t0, hence the expected order 11, 12,
    // 10.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(conn.execute(
          "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
          "confidence) VALUES (?, ?, ?, ?, '{}', '[]', '[]', '[]', 0.5)",
          10 + i, "Thread " + std::to_string(i), to_ms(t0),
          to_ms(t0 + (i == 1 ? 60min : i * 1min))));
    ASSERT_TRUE(conn.execute(
        "INSERT INTO thread_events (thread_id, event_id) VALUES (10, ?), (10, ?)", late, early));
  }
  auto recent = h.call("recent_threads");
  ASSERT_TRUE(recent.ok) << recent.json;
  EXPECT_EQ(ids_of(recent.value), (std::vector<std::int64_t>{11, 12, 10}));
  EXPECT_EQ(h.call("recent_threads", R"({"limit": 1})").value.size(), 1u);
  // The largest 64-bit value is cut to the listing bound before it is narrowed to 32 bits, so it
  // works as a large limit and is not an error.
  EXPECT_EQ(h.call("recent_threads", R"({"limit": 18446744073709551615})").value.size(), 3u);

  auto detail = h.call("thread_detail", R"({"id": 10})");
  ASSERT_TRUE(detail.ok) << detail.json;
  EXPECT_EQ(detail.value["thread"]["title"], "Thread 0");
  EXPECT_EQ(detail.value["thread"]["event_ids"], OrderedJson::array({early, late}));
  EXPECT_EQ(ids_of(detail.value["events"]), (std::vector<std::int64_t>{early, late}));
  auto empty = h.call("thread_detail", R"({"id": 11})");
  EXPECT_EQ(empty.value["events"], OrderedJson::array());
  // An unknown id is a successful reply of null; only a missing id is an error.
  EXPECT_EQ(h.call("thread_detail", R"({"id": 99})").json, "null");
  EXPECT_FALSE(h.call("thread_detail").ok);

  // A title that is not UTF-8 rejects the call with the writer's words, as any reply does.
  {
    auto engine = h.engine();
    // The byte ff never occurs in UTF-8, and the cast stores it as text unchecked. Writing
    // straight from the rows then gives up, and the slower route through values supplies the
    // error.
    ASSERT_TRUE(engine->store().conn().execute(
        "UPDATE events SET title = CAST(x'62ff' AS TEXT) WHERE id = ?1", late));
  }
  auto broken = h.call("thread_detail", R"({"id": 10})");
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.json.find("invalid UTF-8 byte"), std::string::npos) << broken.json;
}

TEST(TimelineTest, AHugeLimitIsServedUpToTheBound) {
  CommandHarness h;
  {
    auto engine = h.engine();
    // One transaction for all 10,005 rows; otherwise each insert would be a commit of its own.
    auto tx = Transaction::begin(engine->store().conn());
    ASSERT_TRUE(tx);
    const DateTime t0 = at("2026-03-01T00:00:00Z");
    for (std::size_t i = 0; i < kMaxListingLimit + 5; ++i)
      ASSERT_TRUE(engine->store().insert_event(
          page_visit(t0 + i * 1s, "https://p" + std::to_string(i) + ".test/")));
    ASSERT_TRUE(tx->commit());
  }
  // This is 2 to the 62nd, whose low 32 bits are all zero. Narrowed before being bounded it would
  // become 0 and the list would be empty.
  auto r = h.call("timeline", R"({"limit": 4611686018427387904})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.size(), kMaxListingLimit);
}

}  // namespace
}  // namespace vellumark::app
