/*
 * Checks the thread readers on a store: what they make of rows with unreadable columns, and
 * whether event ids kept between reads stay true to the tables. The thread rows and links are
 * written with plain SQL, mostly on the store's own connection. One test compares the ids after
 * each kind of change; another asks the cache itself, since the ids alone cannot show whether a
 * list was kept.
 */
#include "core/store/thread_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/store_connection.h"
#include "core/store/store_reads_test.h"
#include "core/store/thread_id_cache.h"

namespace vellumark {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::minutes_after;
using testing::page_visit;
using testing::kNine;
using testing::QueriesTest;

TEST_F(QueriesTest, ThreadReadersFillEventIdsAndTolerateBrokenLists) {
  // The later event is inserted first, so the order of insertion would give b, a; the expected a,
  // b shows the order by start.
  std::int64_t b = insert(page_visit(minutes_after(kNine, 5), "https://a.test/b"));
  std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  auto& conn = store().conn();
  const char* insert_thread =
      "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  ThreadSummary summary{2, 0, 0, 0, 0, 0, 0, 5, "research"};
  // Keywords that are not JSON and apps that are not text must read as empty lists without failing
  // the thread.
  ASSERT_TRUE(conn.execute(insert_thread, "Older", to_ms(kNine), to_ms(kNine) + 1000,
                           summary.serialize(), "not json", "[\"a.test\"]", "[1]", 1));
  std::int64_t older = conn.last_insert_rowid();
  // Ends 8 seconds after the older thread, so it comes first; its broken summary reads as a
  // default ThreadSummary.
  ASSERT_TRUE(conn.execute(insert_thread, "Newer", to_ms(kNine), to_ms(kNine) + 9000, "{oops",
                           "[\"alpha\"]", "[]", "[\"Safari\"]", 0.75));
  std::int64_t newer = conn.last_insert_rowid();
  for (std::int64_t id : {b, a, std::int64_t{999}})  // 999: an event that no longer exists
    ASSERT_TRUE(
        conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (?, ?)", older, id));

  auto one = thread(store(), older);
  ASSERT_TRUE(one) << to_string(one.error());
  ASSERT_TRUE(*one);
  EXPECT_EQ((*one)->title, "Older");
  EXPECT_THAT((*one)->event_ids, ElementsAre(a, b));
  EXPECT_THAT((*one)->keywords, IsEmpty());
  EXPECT_THAT((*one)->domains, ElementsAre("a.test"));
  EXPECT_THAT((*one)->apps, IsEmpty());  // not a list of text
  EXPECT_EQ((*one)->summary, summary);
  EXPECT_FLOAT_EQ((*one)->confidence, 1.0f);
  // An id without a row is a success holding no thread, not an error.
  EXPECT_EQ(*thread(store(), 12345), std::nullopt);

  auto recent = recent_threads(store(), 10);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[0].id, newer);
  EXPECT_EQ((*recent)[0].summary, ThreadSummary{});
  EXPECT_FLOAT_EQ((*recent)[0].confidence, 0.75f);
  EXPECT_THAT((*recent)[1].event_ids, ElementsAre(a, b));
  EXPECT_EQ(recent_threads(store(), 1)->size(), 1u);

  // Broken lists are tolerated, but text in `confidence` is not: one row that cannot be mapped
  // fails the whole read, although the other thread is readable.
  ASSERT_TRUE(conn.execute("UPDATE threads SET confidence = 'high' WHERE id = ?", newer));
  EXPECT_FALSE(recent_threads(store(), 10));
}

// A bare thread row, without links.
Result<void> add_thread(Connection& conn, std::int64_t id) {
  auto r = conn.execute(
      "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, 'T', 0, 1, '{}', '[]', '[]', '[]', 0.5)",
      id);
  if (!r) return fail(r.error());
  return {};
}

// The ids kept between reads never outlive a change: a link added, a start moved, an event
// deleted, a change inside a transaction that is rolled back, a commit by another connection.
TEST_F(QueriesTest, ThreadEventIdsFollowEveryChangeOfTheMemory) {
  const std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  const std::int64_t b = insert(page_visit(minutes_after(kNine, 5), "https://a.test/b"));
  const std::int64_t c = insert(page_visit(minutes_after(kNine, -5), "https://a.test/c"));
  auto& conn = store().conn();
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(
      conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?), (7, ?)", a, b));
  // A failed read is reported here and gives an empty list, so the comparison that follows fails
  // as well.
  auto ids = [&] {
    auto t = thread(store(), 7);
    EXPECT_TRUE(t && *t);
    return t && *t ? (*t)->event_ids : std::vector<std::int64_t>{};
  };
  EXPECT_THAT(ids(), ElementsAre(a, b));
  // The second read can be answered from the list the first one kept.
  EXPECT_THAT(ids(), ElementsAre(a, b));

  // `c` starts five minutes before `a` and so goes to the front.
  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", c));
  EXPECT_THAT(ids(), ElementsAre(c, a, b));
  // `a` moves from 0 to 10 minutes after kNine, behind `b` at 5.
  ASSERT_TRUE(conn.execute("UPDATE events SET ts_start = ? WHERE id = ?",
                           to_ms(minutes_after(kNine, 10)), a));
  EXPECT_THAT(ids(), ElementsAre(c, b, a));
  ASSERT_TRUE(conn.execute("DELETE FROM events WHERE id = ?", b));
  EXPECT_THAT(ids(), ElementsAre(c, a));

  {
    // A read inside the transaction gets no stamp: it sees the uncommitted delete, and its list is
    // not kept, so after the rollback `c` is there again.
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("DELETE FROM thread_events WHERE event_id = ?", c));
    EXPECT_THAT(ids(), ElementsAre(a));
  }  // rolled back
  EXPECT_THAT(ids(), ElementsAre(c, a));

  // The update hook hears only its own connection; this delete is noticed through the stamp's
  // data_version.
  auto other = open_extra_connection(store().db_path(), raw_key_text(testing::test_key()), "",
                                     "another connection");
  ASSERT_TRUE(other) << to_string(other.error());
  ASSERT_TRUE(other->execute("DELETE FROM thread_events WHERE event_id = ?", a));
  EXPECT_THAT(ids(), ElementsAre(c));

  // A thread that goes (its links go with it) and comes back under its id has only its
  // new links.
  const std::int64_t d = insert(page_visit(minutes_after(kNine, 20), "https://a.test/d"));
  ASSERT_TRUE(conn.exec("DELETE FROM threads WHERE id = 7"));
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", d));
  EXPECT_THAT(ids(), ElementsAre(d));
}

TEST_F(QueriesTest, ThreadEventIdsStayKeptThroughWritesToOtherTables) {
  const std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  auto& conn = store().conn();
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", a));
  auto t = thread(store(), 7);
  ASSERT_TRUE(t && *t);
  auto& cache = store().thread_id_cache();
  // Asks with the stamp of this moment, so a list kept under an earlier stamp counts as gone.
  auto kept = [&] {
    auto stamp = cache.stamp(conn);
    return stamp && cache.find(7, *stamp) != nullptr;
  };
  EXPECT_TRUE(kept());
  // What the search view writes after each search.
  ASSERT_TRUE(store().kv_set("search_stats_probe", "1"));
  ASSERT_TRUE(conn.exec("INSERT INTO search_log (ts, results) VALUES (1, 40)"));
  EXPECT_TRUE(kept());
  // The title has no part in the order, yet the list is dropped: the stamp counts changed rows of
  // `events`, whatever the column.
  ASSERT_TRUE(conn.execute("UPDATE events SET title = 'changed' WHERE id = ?", a));
  EXPECT_FALSE(kept());
}

}  // namespace
}  // namespace vellumark
