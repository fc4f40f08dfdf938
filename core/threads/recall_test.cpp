#include "core/threads/recall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"
#include "core/threads/thread_store.h"

namespace vellumark {
namespace {

using testing::at;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::file_event;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::make_event;
using testing::minutes_after;
using testing::page_visit;
using testing::system_event;
using testing::TestStore;

const DateTime kTen = at("2026-03-10T10:00:00Z");
// A window that is long past by the time of the recall.
const TimeWindow kWindow = {at("2026-03-10T09:00:00Z"), at("2026-03-10T11:00:00Z")};
const DateTime kLater = at("2026-03-11T08:00:00Z");

DateTime ten_plus(double minutes) {
  return minutes_after(kTen, minutes);
}

Event google_search(DateTime start, const std::string& words) {
  std::string q = words;
  std::replace(q.begin(), q.end(), ' ', '+');
  return page_visit(start, "https://www.google.com/search?q=" + q, words + " - Google Search");
}

Event download(DateTime start, const std::string& name) {
  Event e = make_event(SourceType::download, EventType::downloaded, start);
  e.file_path = "/Users/me/Downloads/" + name;
  return e;
}

Event screenshot(DateTime start, const std::string& name) {
  Event e = make_event(SourceType::screenshot, EventType::captured, start);
  e.screenshot_reference = "/Users/me/taxes/" + name;
  return e;
}

Event document(DateTime start, const std::string& name) {
  Event e = make_event(SourceType::document, EventType::opened, start);
  e.file_path = "/Users/me/taxes/" + name;
  return e;
}

Event code_editor(DateTime start, const std::string& title) {
  return testing::app_switch(start, "com.microsoft.VSCode", "Visual Studio Code", title);
}

class RecallTest : public ::testing::Test {
 protected:
  std::int64_t insert(const Event& e) {
    auto id = t_.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }
  std::vector<std::int64_t> insert_all(const std::vector<Event>& events) {
    std::vector<std::int64_t> ids;
    for (const Event& e : events) ids.push_back(insert(e));
    return ids;
  }
  RecallResult recall(const TimeWindow& window = kWindow, DateTime now = kLater) {
    auto r = recall_activity(t_.store, window, now);
    EXPECT_TRUE(r) << to_string(r.error());
    return r.value_or(RecallResult{});
  }
  // A stored thread over the window holding `event_ids`; returns its id.
  std::int64_t store_thread(DateTime start, DateTime end,
                            const std::vector<std::int64_t>& event_ids) {
    auto& conn = t_.store.conn();
    EXPECT_TRUE(conn.execute(
        "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES ('Stored', ?, ?, '{}', '[]', '[]', '[]', 0.5)",
        to_ms(start), to_ms(end)));
    std::int64_t id = conn.last_insert_rowid();
    for (std::int64_t e : event_ids) {
      EXPECT_TRUE(
          conn.execute("INSERT INTO thread_events (thread_id, event_id) VALUES (?, ?)", id, e));
    }
    return id;
  }

  TestStore t_;
};

std::vector<std::int64_t> ids_of(const std::vector<Event>& events) {
  std::vector<std::int64_t> ids;
  for (const Event& e : events) ids.push_back(e.id);
  return ids;
}

TEST_F(RecallTest, WindowWithoutActivityGivesTheEmptyPeriodMessage) {
  // Only a lock and an unlock: the machine was away, but there is nothing to tell, so no
  // away minutes either.
  insert(system_event(at("2026-03-10T11:10:00Z"), EventType::locked));
  insert(system_event(at("2026-03-10T12:40:00Z"), EventType::unlocked));
  // Outside the window: neither counts.
  insert(page_visit(at("2026-03-10T13:00:00Z"), "https://a.example/x", "Garden tools"));
  insert(page_visit(at("2026-03-10T10:59:59Z"), "https://a.example/y", "Garden tools"));

  TimeWindow window = hour_window_around(at("2026-03-10T12:00:00Z"));
  RecallResult r = recall(window);
  EXPECT_EQ(dump_compact(to_json(r)),
            R"({"window":{"start":"2026-03-10T11:00:00Z","end":"2026-03-10T13:00:00Z"},)"
            R"("active_span":null,"activities":[],"active_minutes":0,"away_minutes":0,)"
            R"("message":"I didn't find any activity in this period. The computer may have )"
            R"(been off, asleep, or Vellumark was paused."})");

  RecallResult empty = recall({at("2026-03-01T00:00:00Z"), at("2026-03-01T01:00:00Z")});
  EXPECT_EQ(empty.message, std::string(kNoActivityMessage));
}

TEST_F(RecallTest, AwayMinutesCountFromTheFirstAwayEventToTheNextReturn) {
  struct SystemAt {
    int second;  // after 10:00
    EventType type;
  };
  struct Case {
    const char* name;
    std::vector<SystemAt> system;
    TimeWindow window;
    DateTime now;
    std::uint32_t away_minutes;
  };
  const TimeWindow ends_11 = {at("2026-03-10T09:00:00Z"), at("2026-03-10T11:00:00Z")};
  const TimeWindow ends_1130 = {at("2026-03-10T09:00:00Z"), at("2026-03-10T11:30:00Z")};
  const std::vector<Case> cases = {
      {"second away event does not restart the period",
       {{0, EventType::locked}, {300, EventType::sleep}, {1800, EventType::wake}},
       ends_11,
       kLater,
       30},
      {"open period in a past window runs to its end",
       {{3000, EventType::locked}},
       ends_11,
       kLater,
       10},
      {"open period in a window reaching the future runs to now",
       {{3000, EventType::locked}},
       ends_1130,
       ten_plus(65),
       15},
      {"away event after now adds nothing", {{3000, EventType::idle}}, ends_1130, ten_plus(45), 0},
      {"59 seconds are no minute",
       {{0, EventType::idle}, {59, EventType::active}},
       ends_11,
       kLater,
       0},
      {"two periods of 40 seconds make one minute",
       {{0, EventType::idle},
        {40, EventType::active},
        {600, EventType::locked},
        {640, EventType::unlocked}},
       ends_11,
       kLater,
       1},
      {"a return without an away period adds nothing",
       {{300, EventType::wake}, {360, EventType::active}},
       ends_11,
       kLater,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore fresh;
    // One ordinary event so the window is not empty; alone it forms no thread.
    ASSERT_TRUE(fresh.store.insert_event(
        page_visit(ten_plus(-30), "https://a.example/tax-form", "Tax form")));
    for (const SystemAt& s : c.system) {
      ASSERT_TRUE(
          fresh.store.insert_event(system_event(kTen + std::chrono::seconds(s.second), s.type)));
    }
    auto r = recall_activity(fresh.store, c.window, c.now);
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_EQ(r->away_minutes, c.away_minutes);
    EXPECT_EQ(r->message, std::nullopt);
    EXPECT_THAT(r->activities, IsEmpty());
    ASSERT_TRUE(r->active_span);
    EXPECT_EQ(r->active_span->start, ten_plus(-30));
  }
}

TEST_F(RecallTest, BulletsTellWhatTheThreadHolds) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> bullets;
  };
  const std::vector<Case> cases = {
      {"repeated searches are each shown",
       {google_search(ten_plus(0), "tax form"), google_search(ten_plus(1), "tax form")},
       {"searched for \u201Ctax form\u201D and \u201Ctax form\u201D"}},
      {"only the first two searches are shown",
       {google_search(ten_plus(0), "tax form"), google_search(ten_plus(1), "tax form deadline"),
        google_search(ten_plus(2), "tax form mail")},
       {"searched for \u201Ctax form\u201D and \u201Ctax form deadline\u201D"}},
      {"one web page besides a search",
       {google_search(ten_plus(0), "tax form"),
        page_visit(ten_plus(1), "https://irs.example/tax-form", "Tax form")},
       {"searched for \u201Ctax form\u201D", "opened 1 web page", "visited irs.example"}},
      {"downloads that are not all PDFs are files",
       {download(ten_plus(0), "tax-form.pdf"), download(ten_plus(1), "tax-form.zip"),
        download(ten_plus(2), "tax-form-2.pdf")},
       {"downloaded 3 files"}},
      {"PDF downloads",
       {download(ten_plus(0), "tax-form.pdf"), download(ten_plus(1), "tax-form-2.PDF")},
       {"downloaded 2 PDFs"}},
      {"one screenshot", {screenshot(ten_plus(0), "tax form.png")}, {"captured 1 screenshot"}},
      {"opened documents and edited files",
       {file_event(ten_plus(0), EventType::opened, "/Users/me/taxes/form.pdf"),
        document(ten_plus(1), "letter.docx"),
        file_event(ten_plus(2), EventType::modified, "/Users/me/taxes/sums.xlsx"),
        file_event(ten_plus(3), EventType::created, "/Users/me/taxes/notes.txt"),
        file_event(ten_plus(4), EventType::deleted, "/Users/me/taxes/old.txt")},
       {"opened 2 documents", "edited 2 files"}},
      {"coding names the editor and the first project",
       {code_editor(ten_plus(0), "tax.py — billing — Visual Studio Code"),
        code_editor(ten_plus(1), "tax.py — invoices — Visual Studio Code")},
       {"worked in Visual Studio Code (billing)"}},
      {"sites skip Google search domains and stop at three",
       {google_search(ten_plus(0), "tax form"),
        page_visit(ten_plus(1), "https://one.example/tax-form", "Tax form one"),
        page_visit(ten_plus(2), "https://www.google.co.uk/search?q=tax+form", "Tax form"),
        page_visit(ten_plus(3), "https://two.example/tax-form", "Tax form two"),
        page_visit(ten_plus(4), "https://news.google.com/tax-form", "Tax form news"),
        page_visit(ten_plus(5), "https://four.example/tax-form", "Tax form four")},
       {"searched for \u201Ctax form\u201D and \u201Ctax form\u201D", "opened 4 web pages",
        "visited one.example, two.example, news.google.com"}},
      {"every kind in its fixed order",
       {code_editor(ten_plus(0), "tax_form.py — billing — Visual Studio Code"),
        file_event(ten_plus(1), EventType::modified, "/Users/me/taxes/tax_form.py"),
        document(ten_plus(2), "tax form.docx"), download(ten_plus(3), "tax-form.pdf"),
        screenshot(ten_plus(4), "tax form.png"),
        page_visit(ten_plus(5), "https://irs.example/tax-form", "Tax form"),
        google_search(ten_plus(6), "tax form")},
       {"searched for \u201Ctax form\u201D", "opened 1 web page", "captured 1 screenshot",
        "downloaded 1 PDF", "opened 1 document", "edited 1 file",
        "worked in Visual Studio Code (billing)", "visited irs.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore fresh;
    for (const Event& e : c.events) ASSERT_TRUE(fresh.store.insert_event(e));
    auto r = recall_activity(fresh.store, kWindow, kLater);
    ASSERT_TRUE(r) << to_string(r.error());
    ASSERT_EQ(r->activities.size(), 1u) << "the events should form one thread";
    EXPECT_THAT(r->activities[0].bullets, ElementsAreArray(c.bullets));
  }
}

TEST_F(RecallTest, KeyItemsPreferScreenshotsThenDocumentsThenPagesAndShowTimeOrder) {
  // Ten events of one thread; by kind the application switch (earliest of all) and the last
  // of the three files fall outside the eight.
  std::vector<std::int64_t> ids = insert_all({
      testing::app_switch(ten_plus(0), "com.apple.Notes", "Notes", "Tax form checklist"),
      file_event(ten_plus(1), EventType::opened, "/Users/me/taxes/form-a.txt"),
      screenshot(ten_plus(2), "tax form 1.png"),
      page_visit(ten_plus(3), "https://irs.example/tax-form", "Tax form"),
      download(ten_plus(4), "tax-form.pdf"),
      page_visit(ten_plus(5), "https://irs.example/tax-form-help", "Tax form help"),
      file_event(ten_plus(6), EventType::modified, "/Users/me/taxes/form-b.txt"),
      screenshot(ten_plus(7), "tax form 2.png"),
      page_visit(ten_plus(8), "https://irs.example/tax-form-mail", "Tax form mail"),
      file_event(ten_plus(9), EventType::modified, "/Users/me/taxes/form-c.txt"),
  });
  RecallResult r = recall();
  ASSERT_EQ(r.activities.size(), 1u);
  const RecallActivity& a = r.activities[0];
  EXPECT_THAT(ids_of(a.key_items),
              ElementsAre(ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7], ids[8]));
}

TEST_F(RecallTest, StoredThreadLendsItsIdWhenItHoldsHalfTheEvents) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 6; ++i) {
    ids.push_back(
        insert(page_visit(ten_plus(i), "https://irs.example/tax-form-" + std::to_string(i),
                          "Tax form " + std::to_string(i))));
  }
  std::int64_t elsewhere = insert(page_visit(ten_plus(-50), "https://a.example/garden", "Garden"));

  struct Case {
    const char* name;
    std::vector<std::int64_t> held;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"three of six", {ids[0], ids[2], ids[4]}, true},
      {"two of six", {ids[1], ids[5]}, false},
      {"two of six and other events", {ids[1], ids[5], elsewhere}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(t_.store.conn().exec("DELETE FROM threads"));
    std::int64_t stored = store_thread(ten_plus(0), ten_plus(5), c.held);
    RecallResult r = recall();
    ASSERT_EQ(r.activities.size(), 1u);
    EXPECT_EQ(r.activities[0].thread_id, c.matches ? std::optional(stored) : std::nullopt);
  }
}

TEST_F(RecallTest, NewestOverlappingStoredThreadWins) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(
        insert(page_visit(ten_plus(i), "https://irs.example/tax-form-" + std::to_string(i),
                          "Tax form " + std::to_string(i))));
  }
  // Both hold half; the one that starts later is taken. The third would match best but lies
  // outside the window.
  std::int64_t older = store_thread(ten_plus(0), ten_plus(1), {ids[0], ids[1]});
  std::int64_t newer = store_thread(ten_plus(2), ten_plus(3), {ids[2], ids[3]});
  store_thread(at("2026-03-10T11:00:00Z"), at("2026-03-10T12:00:00Z"), ids);
  RecallResult r = recall();
  ASSERT_EQ(r.activities.size(), 1u);
  EXPECT_EQ(r.activities[0].thread_id, newer);
  EXPECT_NE(older, newer);
}

TEST_F(RecallTest, ActivitiesComeLongestFirstWithTheirSpanAndMinutes) {
  // Two subjects far enough apart to be separate threads: a short one first, a longer one
  // later; a lock in between.
  std::vector<std::int64_t> short_ids = insert_all({
      page_visit(ten_plus(-50), "https://irs.example/tax-form", "Tax form"),
      page_visit(ten_plus(-48), "https://irs.example/tax-deadline", "Tax deadline"),
  });
  insert(system_event(ten_plus(-40), EventType::locked));
  insert(system_event(ten_plus(-10), EventType::unlocked));
  Event long_visit = page_visit(ten_plus(0), "https://garden.example/tools", "Garden tools");
  long_visit.timestamp_end = ten_plus(12);
  std::vector<std::int64_t> long_ids = insert_all({
      long_visit,
      page_visit(ten_plus(5), "https://garden.example/tools/rakes", "Garden tools rakes"),
  });
  auto rebuilt = rebuild_threads(t_.store, kWindow, kLater);
  ASSERT_TRUE(rebuilt) << to_string(rebuilt.error());
  ASSERT_EQ(*rebuilt, 2u);

  RecallResult r = recall();
  ASSERT_EQ(r.activities.size(), 2u);
  EXPECT_EQ(ids_of(r.activities[0].key_items), long_ids);
  EXPECT_EQ(ids_of(r.activities[1].key_items), short_ids);
  EXPECT_EQ(r.activities[0].start, ten_plus(0));
  EXPECT_EQ(r.activities[0].end, ten_plus(12));
  EXPECT_TRUE(r.activities[0].thread_id);
  EXPECT_TRUE(r.activities[1].thread_id);
  EXPECT_NE(r.activities[0].thread_id, r.activities[1].thread_id);

  ASSERT_TRUE(r.active_span);
  EXPECT_EQ(r.active_span->start, ten_plus(-50));
  EXPECT_EQ(r.active_span->end, ten_plus(12));
  // Two visits without an end count 30 seconds each: 1 minute; the long visit 12.
  EXPECT_EQ(r.active_minutes, 1u + 12u);
  EXPECT_EQ(r.away_minutes, 30u);
  EXPECT_EQ(r.message, std::nullopt);
}

TEST_F(RecallTest, JsonKeepsTheFieldOrderAndTheEventForm) {
  std::vector<std::int64_t> ids = insert_all({
      page_visit(ten_plus(0), "https://irs.example/tax-form", "Tax form"),
      page_visit(ten_plus(1) + std::chrono::milliseconds(500), "https://irs.example/tax-rules",
                 "Tax form rules"),
  });
  OrderedJson j = to_json(recall());
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("window", "active_span", "activities", "active_minutes",
                                "away_minutes", "message"));
  EXPECT_EQ(dump_compact(j["active_span"]),
            R"({"start":"2026-03-10T10:00:00Z","end":"2026-03-10T10:01:00.500Z"})");
  EXPECT_TRUE(j["message"].is_null());

  ASSERT_EQ(j["activities"].size(), 1u);
  const OrderedJson& a = j["activities"][0];
  keys.clear();
  for (const auto& [key, value] : a.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("title", "confidence", "hedge", "start", "end", "bullets",
                                "key_items", "thread_id"));
  EXPECT_EQ(a["end"], "2026-03-10T10:01:00.500Z");
  EXPECT_TRUE(a["thread_id"].is_null());
  ASSERT_EQ(a["key_items"].size(), 2u);
  EXPECT_EQ(a["key_items"][1]["id"], ids[1]);
  EXPECT_EQ(a["key_items"][1]["timestamp_start"], "2026-03-10T10:01:00.500Z");
  EXPECT_EQ(a["key_items"][1]["window_title"], "Tax form rules");
}

TEST(RecallHedge, FollowsTheConfidence) {
  struct Case {
    float confidence;
    const char* hedge;
  };
  const Case cases[] = {{0.97f, "Looks like"}, {0.75f, "Looks like"}, {0.7499f, "Likely"},
                        {0.5f, "Likely"},      {0.4999f, "Possibly"}, {0.3f, "Possibly"}};
  for (const Case& c : cases) EXPECT_EQ(hedge_for(c.confidence), c.hedge) << c.confidence;
}

TEST(HourWindow, IsCentredOnTheMoment) {
  TimeWindow w = hour_window_around(at("2026-03-10T12:00:00Z"));
  EXPECT_EQ(w.start, at("2026-03-10T11:00:00Z"));
  EXPECT_EQ(w.end, at("2026-03-10T13:00:00Z"));
}

TEST_F(RecallTest, DatabaseFailuresEndTheRecall) {
  struct Case {
    const char* name;
    const char* breakage;
    const char* message;
  };
  const Case cases[] = {
      {"events unreadable", "ALTER TABLE events RENAME TO events_gone", "no such table: events"},
      {"stored threads unreadable", "DROP TABLE thread_events; DROP TABLE threads",
       "no such table: threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore fresh;
    ASSERT_TRUE(fresh.store.insert_event(
        page_visit(ten_plus(0), "https://irs.example/tax-form", "Tax form")));
    ASSERT_TRUE(fresh.store.insert_event(
        page_visit(ten_plus(1), "https://irs.example/tax-rules", "Tax rules")));
    ASSERT_TRUE(fresh.store.conn().exec(c.breakage));
    auto r = recall_activity(fresh.store, kWindow, kLater);
    ASSERT_FALSE(r);
    EXPECT_THAT(to_string(r.error()), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vellumark
