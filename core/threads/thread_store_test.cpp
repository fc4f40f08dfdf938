/*
 * Runs events_between and rebuild_threads against a store and checks what the tables hold
 * afterwards. GoogleTest constructs a new fixture, and with it a new TestStore, for each test, so
 * the tests share no rows. A test lays down events through insert or visits, calls a rebuild over
 * a window given as offsets from kDay0, then reads the result back through SQL or recent_threads.
 * The failure tests plant temporary triggers to make a chosen insert fail, which shows what is
 * rolled back and what stays committed.
 */
#include "core/threads/thread_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/store/thread_reads.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::app_switch;
using testing::at;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::minutes_after;
using testing::page_visit;
using testing::system_event;
using testing::TestStore;

// Nine in the morning UTC rather than midnight: a rebuild may reach back only to midnight, so
// offsets under 15 hours stay inside one day of reach.
const DateTime kDay0 = at("2026-03-02T09:00:00Z");
// The half second matters: the recorded build time is compared as text and must keep its
// milliseconds.
const DateTime kNow = at("2026-03-12T12:00:00.500Z");

// Takes fractions of a day: day(0.5) is 21:00 on the first day, and day(5.0 / 24) is 14:00.
DateTime day(double d) {
  return minutes_after(kDay0, d * 24 * 60);
}

class ThreadStoreTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed insert is
  // reported with its error and yields 0.
  std::int64_t insert(const Event& e) {
    auto id = t_.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }
  // Two visits two minutes apart on one subject, starting at `start`.
  std::vector<std::int64_t> visits(DateTime start, const std::string& subject) {
    // Spaces become hyphens so that the subject can stand in a host name: "income tax" gives
    // income-tax.example, while the page titles keep the space.
    std::string slug = subject;
    std::replace(slug.begin(), slug.end(), ' ', '-');
    // A braced list is evaluated left to right, so the guide is inserted before the tips and the
    // returned ids are in time order, as the comparisons with event_ids need.
    return {insert(page_visit(start, "https://" + slug + ".example/guide", subject + " guide")),
            insert(page_visit(minutes_after(start, 2), "https://" + slug + ".example/tips",
                              subject + " tips"))};
  }
  // A query without a value gives -1, which no count can equal, so the comparison fails instead of
  // passing as zero.
  std::int64_t count(const std::string& sql) {
    return t_.store.conn().query_int(sql)->value_or(-1);
  }
  // Event ids that belong to some stored thread.
  std::set<std::int64_t> threaded_events() {
    // A set hides an event that belongs to two threads; a test that cares about that needs a query
    // of its own, as the year-long one has.
    std::set<std::int64_t> ids;
    auto stmt = t_.store.conn().prepare("SELECT event_id FROM thread_events");
    while (*stmt->step()) ids.insert(stmt->int64(0));
    return ids;
  }
  Result<std::size_t> rebuild(DateTime start, DateTime end) {
    return rebuild_threads(t_.store, {start, end}, kNow);
  }
  // Ordered by start time, so a test can compare the titles as a list.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    auto stmt = t_.store.conn().prepare("SELECT title FROM threads ORDER BY start_ms");
    while (*stmt->step()) out.push_back(stmt->text(0));
    return out;
  }

  TestStore t_;
};

TEST_F(ThreadStoreTest, EventsBetweenIsHalfOpenAndLeavesOutNotes) {
  std::int64_t at_start = insert(page_visit(day(1), "https://a.test/1"));
  // Starts exactly at the window's end and must be left out, while the visit exactly at its start
  // must be returned.
  insert(page_visit(day(2), "https://a.test/end"));
  insert(page_visit(day(0.5), "https://a.test/before"));
  Event note = page_visit(day(1.5), "https://a.test/note");
  // A second flag is set beside the note flag, so the filter has to test the bit; comparing the
  // whole value with the note flag would let this event through.
  note.sensitivity_flags = kFlagNote | kFlagUrlCleaned;
  insert(note);
  std::int64_t lock = insert(system_event(day(1.2), EventType::locked));
  std::int64_t inside = insert(page_visit(day(1.9), "https://a.test/2"));

  auto with_system = events_between(t_.store, {day(1), day(2)}, true);
  ASSERT_TRUE(with_system) << to_string(with_system.error());
  std::vector<std::int64_t> ids;
  for (const Event& e : *with_system) ids.push_back(e.id);
  EXPECT_THAT(ids, ElementsAre(at_start, lock, inside));

  // Without system events the lock drops out and the visit at day 1.9 moves up to second place.
  auto without = events_between(t_.store, {day(1), day(2)}, false);
  ASSERT_TRUE(without);
  ASSERT_EQ(without->size(), 2u);
  EXPECT_EQ((*without)[1].id, inside);
}

TEST_F(ThreadStoreTest, EmptyWindowDeletesOverlappingThreadsAndRecordsTheBuild) {
  auto& conn = t_.store.conn();
  const char* insert_thread =
      "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, ?, ?, '{}', '[]', '[]', '[]', 0.5)";
  // Runs from day 0.9 to 1.1, across the window's start, and has no events behind it, so the
  // rebuild removes it and has nothing to put in its place. The next one starts a day after the
  // window ends and must stay.
  ASSERT_TRUE(conn.execute(insert_thread, "overlapping", to_ms(day(0.9)), to_ms(day(1.1))));
  ASSERT_TRUE(conn.execute(insert_thread, "later", to_ms(day(3)), to_ms(day(3.1))));

  auto stored = rebuild(day(1), day(2));
  ASSERT_TRUE(stored) << to_string(stored.error());
  EXPECT_EQ(*stored, 0u);
  EXPECT_THAT(titles(), ElementsAre("later"));
  EXPECT_EQ(t_.store.kv_get("last_thread_build")->value_or(""), "2026-03-12T12:00:00.500+00:00");
}

TEST_F(ThreadStoreTest, RebuildStoresTheWindowsThreadsWithTheirEvents) {
  std::vector<std::int64_t> bread = visits(day(1), "sourdough starter");
  std::vector<std::int64_t> code;
  for (int i = 0; i < 3; ++i)
    code.push_back(
        insert(app_switch(minutes_after(day(3), i), "com.microsoft.VSCode", "Visual Studio Code",
                          "main.rs \u2014 alpha \u2014 Visual Studio Code")));
  std::vector<std::int64_t> tax = visits(day(6), "income tax");
  // Falls between the two tax visits and on the same host, so only its flag can keep it out of
  // their thread.
  Event note = page_visit(minutes_after(day(6), 1), "https://income-tax.example/mine");
  note.sensitivity_flags = kFlagNote;
  std::int64_t note_id = insert(note);

  // The second round meets the threads stored by the first; if they were not deleted, the counts
  // would double.
  for (int round = 0; round < 2; ++round) {  // a second rebuild gives the same result
    auto stored = rebuild(kDay0, day(8));
    ASSERT_TRUE(stored) << to_string(stored.error());
    EXPECT_EQ(*stored, 3u);
    EXPECT_EQ(count("SELECT count(*) FROM threads"), 3);
    // Two bread visits, three editor switches and two tax visits make 7; the note would make it 8.
    EXPECT_EQ(count("SELECT count(*) FROM thread_events"), 7);
  }
  EXPECT_FALSE(threaded_events().contains(note_id));

  auto threads = recent_threads(t_.store, 10);
  ASSERT_TRUE(threads) << to_string(threads.error());
  ASSERT_EQ(threads->size(), 3u);
  // recent_threads returns the newest first, so the tax thread of day 6 comes before the code of
  // day 3 and the bread of day 1.
  EXPECT_EQ((*threads)[0].event_ids, tax);
  EXPECT_EQ((*threads)[1].event_ids, code);
  EXPECT_EQ((*threads)[1].title, "Alpha Development");
  EXPECT_EQ((*threads)[2].event_ids, bread);

  // The stored form: compact JSON texts and the summary in its field order.
  auto stmt =
      t_.store.conn().prepare("SELECT summary, keywords, domains, apps FROM threads WHERE id = ?");
  ASSERT_TRUE(stmt->bind(1, (*threads)[2].id));
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(0), (*threads)[2].summary.serialize());
  // "starter" and "sourdough" occur in both titles, "tips" and "guide" in one each; equal counts
  // go to the shorter word. The host's label is "sourdough-starter" with its hyphen, so neither
  // single word is dropped as a host label.
  EXPECT_EQ(stmt->text(1), "[\"starter\",\"sourdough\",\"tips\",\"guide\"]");
  EXPECT_EQ(stmt->text(2), "[\"sourdough-starter.example\"]");
  EXPECT_EQ(stmt->text(3), "[\"Google Chrome\"]");
}

TEST_F(ThreadStoreTest, RebuildReachesBackSoNoEventLosesItsThread) {
  // A: one subject at 09:00 and 13:00 (one thread across the morning); B: another at 11:00
  // and 15:00. A window from 14:00 overlaps only B, whose start overlaps A. All of it lies
  // within the day the rebuild may reach back into.
  std::vector<std::int64_t> all;
  for (auto [hour, subject] : {std::pair{0.0, "sourdough starter"},
                               {2.0, "oven thermometer"},
                               {4.0, "sourdough starter"},
                               {6.0, "oven thermometer"}})
    for (std::int64_t id : visits(day(hour / 24), subject)) all.push_back(id);
  ASSERT_TRUE(rebuild(kDay0, day(1)));
  ASSERT_EQ(count("SELECT count(*) FROM threads"), 2);

  // The window opens at 14:00. B started at 11:00, so the rebuild reaches back to there, and A,
  // which ran until 13:02, is then overlapped too.
  auto stored = rebuild(day(5.0 / 24), day(1));
  ASSERT_TRUE(stored) << to_string(stored.error());
  EXPECT_EQ(*stored, 2u);
  // Comparing whole sets catches a lost event as well as a stray one.
  EXPECT_EQ(threaded_events(), std::set<std::int64_t>(all.begin(), all.end()));
  EXPECT_EQ(count("SELECT count(*) FROM threads"), 2);
}

// A subject worked on every day for a year, rebuilt every day over the last eight days as the
// application does. No event ever loses its thread, and no rebuild reaches back past a day
// before its window: the year is kept as threads of at most the window and a day or so, and
// the threads before that stay as they were stored.
TEST_F(ThreadStoreTest, AYearOfDailyWorkOnOneSubjectIsRebuiltWithinItsWindow) {
  constexpr int kDays = 365;
  const auto kWindow = std::chrono::days(8);
  std::set<std::int64_t> all;
  std::set<std::pair<std::int64_t, std::int64_t>> settled;  // (thread, event) before the reach
  for (int d = 0; d < kDays; ++d) {
    // Four events a day in two sittings, at 09:00 and 13:00; the rebuild follows at 19:00.
    for (std::int64_t id : visits(day(d), "sourdough starter")) all.insert(id);
    for (std::int64_t id : visits(minutes_after(day(d), 240), "sourdough starter")) all.insert(id);
    const DateTime now = minutes_after(day(d), 600);
    ASSERT_TRUE(rebuild_threads(t_.store, {now - kWindow, now + std::chrono::minutes(1)}, now));

    std::set<std::pair<std::int64_t, std::int64_t>> memberships;
    auto stmt = t_.store.conn().prepare(
        "SELECT thread_id, event_id, threads.end_ms FROM thread_events JOIN threads ON threads.id "
        "= thread_id");
    while (*stmt->step()) {
      memberships.emplace(stmt->int64(0), stmt->int64(1));
      // What lies two days before the window is out of every later rebuild's reach.
      if (stmt->int64(2) < to_ms(now - kWindow - std::chrono::days(2)))
        settled.emplace(stmt->int64(0), stmt->int64(1));
    }
    // The pair includes the thread's id, so a thread deleted and stored again under a new id would
    // fail here even if it held the same events.
    for (const auto& kept : settled) ASSERT_TRUE(memberships.contains(kept)) << "day " << d;
    ASSERT_EQ(threaded_events(), all) << "day " << d;
  }
  // The year has 1460 events, so more than 730 memberships must have settled. Without this the
  // loop over `settled` could pass by having little or nothing to check.
  EXPECT_GT(settled.size(), all.size() / 2);
  // No thread spans much more than a rebuild's window and its one extra day.
  EXPECT_LE(count("SELECT max(end_ms - start_ms) FROM threads"),
            std::chrono::duration_cast<std::chrono::milliseconds>(kWindow + std::chrono::days(2))
                .count());
  // Counts events held by more than one thread, which the set comparison above cannot see.
  EXPECT_EQ(count("SELECT count(*) FROM (SELECT event_id FROM thread_events GROUP BY event_id "
                  "HAVING count(*) > 1)"),
            0);
}

TEST_F(ThreadStoreTest, FailedInsertLeavesTheStoredThreadsAsTheyWere) {
  visits(day(1), "sourdough starter");
  visits(day(3), "income tax");
  ASSERT_TRUE(rebuild(kDay0, day(8)));
  auto before = recent_threads(t_.store, 10);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 2u);
  ASSERT_TRUE(t_.store.kv_set("last_thread_build", "earlier"));

  // The rebuild deletes the old threads first, so its first insert finds an empty table and
  // passes, and the second finds one row and aborts. The failure thus comes after real changes.
  // RAISE(ABORT) undoes only its own statement, so the rest depends on the rebuild's transaction
  // being rolled back.
  ASSERT_TRUE(t_.store.conn().exec(
      "CREATE TEMP TRIGGER fail_second BEFORE INSERT ON threads "
      "WHEN (SELECT count(*) FROM threads) >= 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  visits(day(5), "oven thermometer");
  auto failed = rebuild(kDay0, day(8));
  ASSERT_FALSE(failed);
  EXPECT_THAT(to_string(failed.error()), ::testing::HasSubstr("disk full"));

  auto after = recent_threads(t_.store, 10);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Equal ids show that the old rows came back; threads built anew from the same events would
    // not prove a rollback.
    EXPECT_EQ((*after)[i].id, (*before)[i].id);
    EXPECT_EQ((*after)[i].event_ids, (*before)[i].event_ids);
  }
  EXPECT_EQ(t_.store.kv_get("last_thread_build")->value_or(""), "earlier");
}

TEST_F(ThreadStoreTest, FailureToRecordTheBuildIsReportedAfterTheCommit) {
  visits(day(1), "sourdough starter");
  // Only writes to kv fail here, so the threads themselves are stored and committed before the
  // error arises.
  ASSERT_TRUE(t_.store.conn().exec(
      "CREATE TEMP TRIGGER no_kv BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'read only'); "
      "END"));
  auto result = rebuild(kDay0, day(8));
  ASSERT_FALSE(result);
  // The caller gets an error although the new thread is stored: a failed result does not by itself
  // mean that nothing changed.
  EXPECT_EQ(count("SELECT count(*) FROM threads"), 1);
}

}  // namespace
}  // namespace vellumark
