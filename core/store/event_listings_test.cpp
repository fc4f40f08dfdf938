/*
 * Fills a store through the fixture and compares what the listings return with ids kept from the
 * inserts, with a plain SQL query, or with the text `append_event_json` writes for the same
 * events. Expected lists are held as ids in order, so a comparison checks the sorting as well as
 * the choice of events. Rows that an Event could not produce, such as odd metadata text or a blob
 * in a text column, are made by an UPDATE after the insert.
 */
#include "core/store/event_listings.h"
#include "core/store/event_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/store/store_reads_test.h"

namespace vellumark {
namespace {

using testing::at;
using ::testing::ElementsAre;
using testing::file_event;
using ::testing::IsEmpty;
using testing::make_event;
using testing::minutes_after;
using testing::page_visit;
using testing::system_event;
using testing::kNine;
using testing::QueriesTest;

// The events are inserted in time order, a minute apart, so expected ids read from last to first.
// The system event's id is not kept, as even the empty filter leaves it out. A domain matches part
// of a host whatever its letter case, and a source and an extension given together admit an event
// that has either.
TEST_F(QueriesTest, RecentEventsAreNewestFirstWithinTheFilter) {
  std::int64_t first = insert(page_visit(kNine, "https://github.com/a", "Pull request"));
  insert(system_event(minutes_after(kNine, 1), EventType::locked));
  Event note = make_event(SourceType::note, EventType::created, minutes_after(kNine, 2));
  note.sensitivity_flags = kFlagNote;
  std::int64_t note_id = insert(note);
  Event download = make_event(SourceType::download, EventType::downloaded, minutes_after(kNine, 3));
  download.file_path = "/Users/me/Downloads/report.pdf";
  download.metadata = Json{{"source_url", "https://Files.Example.org/report.pdf"}};
  std::int64_t download_id = insert(download);
  std::int64_t last =
      insert(file_event(minutes_after(kNine, 4), EventType::modified, "/Users/me/notes.md"));

  // `before` is exclusive: at kNine + 3 minutes the download, which starts at just that time, is
  // gone and the note at + 2 is the newest left. A limit of zero gives an empty list, not a
  // failure.
  struct Case {
    const char* name;
    EventFilter filter;
    std::uint32_t limit;
    std::optional<DateTime> before;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {"no filter", {}, 10, std::nullopt, {last, download_id, note_id, first}},
      {"limit", {}, 2, std::nullopt, {last, download_id}},
      {"limit of zero", {}, 0, std::nullopt, {}},
      {"before", {}, 10, minutes_after(kNine, 3), {note_id, first}},
      {"hide notes",
       EventFilter{.hide_flagged = true},
       10,
       std::nullopt,
       {last, download_id, first}},
      {"page the download came from",
       EventFilter{.domains = {"files.example"}},
       10,
       std::nullopt,
       {download_id}},
      {"host", EventFilter{.domains = {"GITHUB"}}, 10, std::nullopt, {first}},
      {"extension or source",
       EventFilter{.sources = {SourceType::note}, .file_exts = {"md"}},
       10,
       std::nullopt,
       {last, note_id}},
  };
  for (const auto& c : cases) {
    auto events = recent_events(store(), c.filter, c.limit, c.before);
    ASSERT_TRUE(events) << c.name << ": " << to_string(events.error());
    EXPECT_EQ(ids(*events), c.expected) << c.name;
  }
}

// Listings check the newest events through the filter's index and, when few of them pass,
// read that index whole: either way the answer is the plain query's. More events than the
// first walk looks at, stored out of time order, with a few rare ones among the oldest.
TEST_F(QueriesTest, RecentEventsOfARareFilterEqualThePlainQuery) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  // The fixed seed gives the same times on every run. One number is drawn per turn of the loop,
  // even where `when` goes unused, so a changed branch does not shift the times of later events.
  std::mt19937 rng(8);
  for (int i = 0; i < 21'000; ++i) {
    // Minutes over two months, many shared, so that equal start times occur.
    const DateTime when = kNine + std::chrono::minutes(static_cast<int>(rng() % (60 * 24 * 60)));
    // Seven turns land here (7, 3007 up to 18007). As 3000 is a multiple of 50, `i % 50` is 7 for
    // each, so all seven start at kNine + 7 minutes and their order rests on the id alone.
    if (i % 3000 == 7) {
      insert(file_event(kNine + std::chrono::minutes(i % 50), EventType::opened,
                        "/docs/r" + std::to_string(i) + ".pdf"));
    } else if (i % 500 == 3) {
      // A rare service, mostly in the oldest hours, some at equal times; a few of its files
      // are named only by the page they came from.
      const DateTime at = i % 1500 == 3 ? when : kNine + std::chrono::minutes(i % 40);
      // Of the 42 turns that get here, 21 make files and 21 make visits. The 28 without a random
      // time fall on two minutes: 1003 % 40 = 3 and 503 % 40 = 23, so 14 files share minute 3 and
      // 14 visits share minute 23.
      if (i % 1000 == 3) {
        Event e = file_event(at, EventType::downloaded, "/dl/s" + std::to_string(i) + ".pdf");
        e.metadata = Json{{"source_url", "https://files.slack.com/f" + std::to_string(i)}};
        insert(e);
      } else {
        insert(page_visit(at, "https://app.slack.com/c" + std::to_string(i)));
      }
    } else if (i % 2400 == 4) {
      // A few files that came from the common service.
      Event e = file_event(when, EventType::downloaded, "/dl/m" + std::to_string(i) + ".pdf");
      // The nine turns of this branch (4, 2404 up to 19204) are multiples of four too, so it has
      // to stand before the `i % 4` test; behind it they would all become page visits and the
      // common service would have no files.
      e.metadata = Json{{"source_url", "https://mail.google.com/att" + std::to_string(i)}};
      insert(e);
    } else if (i % 4 == 0)
      insert(page_visit(when, "https://mail.google.com/m" + std::to_string(i)));
    else
      insert(page_visit(when, "https://a.test/" + std::to_string(i)));
  }
  // The rare service once more, at the very end.
  insert(page_visit(kNine + std::chrono::hours(24 * 60), "https://app.slack.com/last"));
  ASSERT_TRUE(tx->commit());

  // The reference answer: filter, sort and cut in one statement. It has to sort by start and then
  // id, both descending, or events with equal start times could come in another order than the
  // listing promises.
  auto plain = [&](const EventFilter& filter, std::uint32_t limit, std::optional<DateTime> before) {
    std::vector<SqlValue> params;
    std::string where = filter.to_sql(params);
    if (before) {
      where += " AND e.ts_start < ?";
      // Values bind by position: those of the filter come first, and this one goes behind them
      // because its `?` is the last in the text.
      params.emplace_back(to_ms(*before));
    }
    auto stmt = store().conn().prepare("SELECT e.id FROM events e WHERE " + where +
                                       " ORDER BY e.ts_start DESC, e.id DESC LIMIT " +
                                       std::to_string(limit));
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda returning a
    // vector cannot do.
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind_values(params));
    std::vector<std::int64_t> out;
    while (*stmt->step()) out.push_back(stmt->int64(0));
    return out;
  };
  // Day 20 of 60, far from the events packed into the first hour. The seven days from here hold
  // about 21,000 * 7 / 60 = 2,450 events, under that case's limit of 5000, so the time range alone
  // decides what is listed.
  const DateTime week = kNine + std::chrono::hours(24 * 20);
  const EventFilter pdfs{.file_exts = {"pdf"}};
  // There are 43 slack.com events (42 from the loop and the last insert) and 37 pdfs (7 + 21 + 9),
  // so a limit of 300 returns them all while 3, 4 and 20 cut. No note is stored, so the notes case
  // finds nothing among the newest events and drives the listing to the full read of its index.
  struct Case {
    const char* name;
    EventFilter filter;
    std::uint32_t limit;
    std::optional<DateTime> before;
  } cases[] = {
      {"no filter", {}, 300, std::nullopt},
      {"a quarter of the events", EventFilter{.domains = {"MAIL.google"}}, 300, std::nullopt},
      {"rare, all of them", pdfs, 300, std::nullopt},
      {"rare, the newest few", pdfs, 3, std::nullopt},
      {"rare, before a time", pdfs, 300, kNine + std::chrono::minutes(20)},
      {"none pass", EventFilter{.sources = {SourceType::note}}, 300, std::nullopt},
      {"a week", EventFilter{.time_range = TimeWindow{week, week + std::chrono::hours(24 * 7)}},
       5000, std::nullopt},
      {"a week of rare ones",
       EventFilter{.file_exts = {"pdf"},
                   .time_range = TimeWindow{kNine, kNine + std::chrono::hours(1)}},
       300, std::nullopt},
      {"a rare service", EventFilter{.domains = {"Slack.com"}}, 300, std::nullopt},
      {"a rare service, the newest few", EventFilter{.domains = {"slack.com"}}, 4, std::nullopt},
      // More than the newest events hold, fewer than all: the cut falls among equal times.
      {"a rare service, some old ones", EventFilter{.domains = {"slack.com"}}, 20, std::nullopt},
      {"a rare service before a time", EventFilter{.domains = {"slack.com"}}, 300,
       kNine + std::chrono::minutes(25)},
      {"a rare service before its last", EventFilter{.domains = {"slack.com"}}, 300,
       kNine + std::chrono::hours(24 * 59)},
      {"a rare service's files", EventFilter{.file_exts = {"pdf"}, .domains = {"slack.com"}}, 300,
       std::nullopt},
      // Thousands of events admitted by the service, few of them passing: each is looked up.
      {"a common service's files", EventFilter{.file_exts = {"pdf"}, .domains = {"mail.google"}},
       300, std::nullopt},
      {"a common service's files before a time",
       EventFilter{.file_exts = {"pdf"}, .domains = {"mail.google"}}, 300,
       kNine + std::chrono::hours(24 * 30)},
      {"a rare service in a week",
       EventFilter{.domains = {"slack.com"},
                   .time_range = TimeWindow{kNine, kNine + std::chrono::hours(24 * 7)}},
       300, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = recent_events(store(), c.filter, c.limit, c.before);
    ASSERT_TRUE(got) << c.name << ": " << to_string(got.error());
    const auto expected = plain(c.filter, c.limit, c.before);
    EXPECT_EQ(ids(*got), expected) << c.name;
    // Two empty lists are equal and prove nothing, so an empty reference list is accepted only for
    // the case meant to have one.
    EXPECT_FALSE(expected.empty() && std::string(c.name) != "none pass") << c.name;
  }
}

// The later event is both inserted first and asked for first, so neither insertion order nor the
// order of the ids given would pass for time order. The id 999 belongs to no row.
TEST_F(QueriesTest, EventsByIdsAreInTimeOrderAndOnce) {
  std::int64_t late = insert(page_visit(minutes_after(kNine, 5), "https://a.test/late"));
  std::int64_t early = insert(page_visit(kNine, "https://a.test/early"));
  std::int64_t wanted[] = {late, early, late, 999};
  auto events = events_by_ids(store(), wanted);
  ASSERT_TRUE(events);
  EXPECT_THAT(ids(*events), ElementsAre(early, late));
  auto none = events_by_ids(store(), {});
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

// The listings written straight from their rows read the same as the events written one
// by one, whatever the stored metadata text looks like; a text that is not UTF-8 makes
// them refuse, leaving what was written before, and a column of the wrong kind fails.
TEST_F(QueriesTest, ListingsWrittenFromRowsEqualTheEventsWritten) {
  Event full = page_visit(kNine, "https://a.test/é?q=\"x\"", "Tab\tand \\ quote \"");
  full.timestamp_end = at("2026-03-02T09:00:07.250Z");
  full.extracted_text = "line one\nline two \x01";
  full.screenshot_reference = "/tmp/shot.png";
  full.sensitivity_flags = 3;
  std::vector<std::int64_t> wanted = {insert(full)};
  Event note = make_event(SourceType::note, EventType::created, minutes_after(kNine, 1));
  note.sensitivity_flags = kFlagNote;
  wanted.push_back(insert(note));
  const char* stored_metadata[] = {
      R"({"z":1,"a":[1.50,"x",{"y":null,"b":true}]})",  // keys out of order, a float
      R"({"a":1,"a":2})",                               // a repeated key
      " { \"k\" : [ ] } ",                              // spaces
      "not json",                                       // reads as none
      "[1e400]",                                        // a number out of range
  };
  for (int i = 0; const char* text : stored_metadata) {
    const std::int64_t id =
        insert(file_event(minutes_after(kNine, 2 + i++), EventType::created, "/home/a/f.txt"));
    // The text goes in by SQL because an Event holds its metadata as a parsed value, which cannot
    // keep spaces, a repeated key or text that is not JSON. The listing must match what such a row
    // gives once read into an Event, so copying the column as it stands would not do.
    ASSERT_TRUE(store().conn().execute("UPDATE events SET metadata = ? WHERE id = ?",
                                       std::string(text), id));
    wanted.push_back(id);
  }

  // What a writer said: it wrote, it refused, or it failed.
  const auto said = [](const Result<bool>& r) { return !r ? "failed" : *r ? "wrote" : "refused"; };
  const auto written = [](const std::vector<Event>& events) {
    std::string out = "[";
    for (const Event& e : events) {
      if (out.size() > 1) out += ',';
      EXPECT_TRUE(append_event_json(out, e));
    }
    return out + "]";
  };
  auto by_ids = events_by_ids(store(), wanted);
  ASSERT_TRUE(by_ids);
  std::string out = "x";
  ASSERT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "wrote");
  EXPECT_EQ(out, "x" + written(*by_ids));
  out.clear();
  ASSERT_STREQ(said(append_events_json_by_ids(store(), {}, out)), "wrote");
  EXPECT_EQ(out, "[]");

  // The five files are the newest of the seven events, so with a limit of 4 both filters list the
  // same four files, those with the last four metadata texts.
  EventFilter notes_too;
  notes_too.sources = {SourceType::note, SourceType::file};
  for (const EventFilter& filter : {EventFilter{}, notes_too}) {
    auto recent = recent_events(store(), filter, 4, std::nullopt);
    ASSERT_TRUE(recent);
    out.clear();
    ASSERT_STREQ(said(append_recent_events_json(store(), filter, 4, std::nullopt, out)), "wrote");
    EXPECT_EQ(out, written(*recent));
  }

  // CAST keeps the bytes but stores them as text: 0x41 is a whole character, while 0xC3 needs a
  // continuation byte and 0x28 is none. A text with bad content is refused; the blob set further
  // down is no text at all, and that is a failure.
  ASSERT_TRUE(store().conn().execute(
      "UPDATE events SET title = CAST(x'41c328' AS TEXT) WHERE id = ?", wanted[0]));
  out = "kept";
  EXPECT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "refused");
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(store().conn().execute("UPDATE events SET title = x'00ff' WHERE id = ?", wanted[0]));
  EXPECT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "failed");
  EXPECT_EQ(out, "kept");
}

// The Result tells whether the read worked, the optional inside it whether there was anything to
// read, hence the two checks on `found`. For `event_text` a missing event and a missing text look
// the same.
TEST_F(QueriesTest, SingleEventAndItsTextReadNoneWhenMissing) {
  Event e = page_visit(kNine, "https://a.test/", "Title");
  e.extracted_text = "page body";
  std::int64_t with_text = insert(e);
  std::int64_t without_text = insert(page_visit(kNine, "https://a.test/2"));

  auto found = event(store(), with_text);
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->window_title, "Title");
  EXPECT_EQ(*event(store(), 12345), std::nullopt);
  EXPECT_EQ(*event_text(store(), with_text), "page body");
  EXPECT_EQ(*event_text(store(), without_text), std::nullopt);
  EXPECT_EQ(*event_text(store(), 12345), std::nullopt);
}

TEST_F(QueriesTest, UnreadableRowIsAFailure) {
  insert(page_visit(kNine, "https://a.test/"));
  // SQLite keeps a blob as a blob even in a text column. One title that cannot be mapped fails the
  // whole listing; the row is not skipped.
  ASSERT_TRUE(store().conn().exec("UPDATE events SET title = x'00ff'"));
  EXPECT_FALSE(recent_events(store(), {}, 10, std::nullopt));
}

}  // namespace
}  // namespace vellumark
