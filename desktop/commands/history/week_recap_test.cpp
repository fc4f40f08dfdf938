// The weekly recap through the dispatcher on a real store. The clock stands at Saturday
// 2026-03-07 14:20 UTC, so the window runs from Saturday 2026-02-28 14:20 UTC.
#include "desktop/commands/history/week_recap.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using vellumark::testing::app_switch;
using vellumark::testing::at;
using vellumark::testing::file_event;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;

std::int64_t ms(const char* rfc3339) {
  return to_ms(at(rfc3339));
}

std::int64_t insert(CommandHarness& h, const Event& e) {
  return h.engine()->store().insert_event(e).value();
}

void exec(CommandHarness& h, const std::string& sql) {
  ASSERT_TRUE(h.engine()->store().conn().exec(sql)) << sql;
}

// A thread with `events` events of its own, ending at `end`.
void thread(CommandHarness& h, int id, const std::string& title, int events, const char* end) {
  const std::string e = std::to_string(ms(end));
  exec(h,
       "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
       "confidence) VALUES (" +
           std::to_string(id) + ", '" + title + "', " + e + ", " + e +
           ", '{}', '[]', '[]', '[]', 1)");
  for (int i = 0; i < events; ++i)
    exec(h, "INSERT INTO thread_events (thread_id, event_id) VALUES (" + std::to_string(id) + ", " +
                std::to_string(id * 1000 + i) + ")");
}

void set_search_stats(CommandHarness& h, bool on) {
  auto s = h.settings();
  s.search_stats = on;
  h.save(s);
}

TEST(WeekRecap, AnEmptyMemory) {
  CommandHarness h;
  const std::string since = std::to_string(ms("2026-02-28T14:20:00Z"));
  const std::string until = std::to_string(ms("2026-03-07T14:20:00Z"));
  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"busiest_day":null,"dates_found":0,"found":0,"new_files":0,"pages":0,)"
                    R"("projects":0,"search":{"avg_ms":null,"feedback_no":0,"feedback_yes":0,)"
                    R"("first_try":0,"found":0,"searches":0},"since_ms":)" +
                        since + R"(,"top_app":null,"top_projects":[],"until_ms":)" + until + "}");

  // Switched off, the recap has no "search" at all (not null).
  set_search_stats(h, false);
  auto off = h.call("week_recap");
  ASSERT_TRUE(off.ok) << off.json;
  EXPECT_EQ(off.json, R"({"busiest_day":null,"dates_found":0,"found":0,"new_files":0,"pages":0,)"
                      R"("projects":0,"since_ms":)" +
                          since + R"(,"top_app":null,"top_projects":[],"until_ms":)" + until + "}");
}

TEST(WeekRecap, ThreadsOfOneTitleMergeIntoOneProjectWithItsShare) {
  CommandHarness h;
  thread(h, 1, "Tax return", 30, "2026-03-02T10:00:00Z");
  thread(h, 2, "Holiday in Lisbon", 20, "2026-03-03T10:00:00Z");
  thread(h, 3, "Tax return", 10, "2026-02-28T14:20:00Z");   // ends right at the window's start
  thread(h, 4, "Old project", 50, "2026-02-28T14:19:59Z");  // ended before the window
  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["projects"], 2);
  // 40 of 60 and 20 of 60, as 32-bit values widened to 64-bit numbers.
  EXPECT_NE(r.json.find(R"("top_projects":[{"share":0.6666666865348816,"title":"Tax return"},)"
                        R"({"share":0.3333333432674408,"title":"Holiday in Lisbon"}])"),
            std::string::npos)
      << r.json;
}

TEST(WeekRecap, OnlyTheThreeLargestProjectsAppearAndTiesGoToTheTitleThatSortsFirst) {
  CommandHarness h;
  thread(h, 1, "delta", 10, "2026-03-02T10:00:00Z");
  thread(h, 2, "Beta", 10, "2026-03-02T10:00:00Z");
  thread(h, 3, "alpha", 10, "2026-03-02T10:00:00Z");
  thread(h, 4, "gamma", 5, "2026-03-02T10:00:00Z");
  thread(h, 5, "Zulu", 15, "2026-03-02T10:00:00Z");
  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["projects"], 5);
  std::vector<std::string> titles;
  for (const auto& p : r.value["top_projects"]) titles.push_back(p["title"].get<std::string>());
  // Byte order: capitals before lower case.
  EXPECT_EQ(titles, (std::vector<std::string>{"Zulu", "Beta", "alpha"}));
  EXPECT_EQ(r.value["top_projects"][1]["share"].get<double>(), static_cast<double>(10.0f / 50.0f));
}

TEST(WeekRecap, TheBusiestDayIsTheLaterOfEqualDaysInTheLocalTimeOfTheCall) {
  CommandHarness h;
  for (const char* t : {"2026-03-03T10:00:00Z", "2026-03-03T11:00:00Z",   // Tuesday
                        "2026-03-05T10:00:00Z", "2026-03-05T15:00:00Z"})  // Thursday
    insert(h, page_visit(at(t), "https://a.test/"));
  // System events never count, nor events outside the window.
  for (const char* t : {"2026-03-05T11:00:00Z", "2026-03-05T12:00:00Z"})
    insert(h, make_event(SourceType::system, EventType::wake, at(t)));
  for (int i = 0; i < 5; ++i)
    insert(h, page_visit(at("2026-02-28T14:19:00Z"), "https://old.test/"));

  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["busiest_day"], "Thursday");
  // Ten hours east, Thursday's 15:00 is Friday's 01:00: Tuesday is then the busiest.
  h.clock.set_offset(std::chrono::hours(10));
  EXPECT_EQ(h.call("week_recap").value["busiest_day"], "Tuesday");
  // Ten and a half hours west, Tuesday's 10:00 is Monday's 23:30 and Thursday's is
  // Wednesday's: one event a day from Monday to Thursday, and the latest wins.
  h.clock.set_offset(-std::chrono::minutes(10 * 60 + 30));
  EXPECT_EQ(h.call("week_recap").value["busiest_day"], "Thursday");
  h.clock.set_offset(-std::chrono::minutes(15 * 60 + 30));  // Thursday's 15:00 is 23:30 Wednesday
  EXPECT_EQ(h.call("week_recap").value["busiest_day"], "Wednesday");
}

TEST(WeekRecap, CountsFilesPagesTheTopApplicationFindsAndDates) {
  CommandHarness h;
  const DateTime day = at("2026-03-04T09:00:00Z");
  insert(h, file_event(day, EventType::created, "/home/u/report.pdf"));
  insert(h, file_event(day, EventType::created, "/home/u/report.pdf"));  // the same file
  insert(h, file_event(day, EventType::modified, "/home/u/notes.txt"));  // not new
  Event download = file_event(day, EventType::downloaded, "/home/u/Downloads/a.zip");
  download.source_type = SourceType::download;
  insert(h, download);
  Event shot = file_event(day, EventType::captured, "/home/u/Pictures/shot.png");
  shot.source_type = SourceType::screenshot;
  insert(h, shot);
  insert(h, file_event(at("2026-02-27T09:00:00Z"), EventType::created, "/home/u/old.pdf"));

  insert(h, page_visit(day, "https://a.test/1"));
  insert(h, page_visit(day, "https://a.test/1"));
  insert(h, page_visit(day, "https://a.test/2"));

  // Ten minutes of the editor in two events, ten of the terminal in one: more events win.
  auto in_front = [&](const char* name, const char* start, int minutes) {
    Event e = app_switch(at(start), name, name, "window");
    e.timestamp_end = at(start) + std::chrono::minutes(minutes);
    insert(h, e);
  };
  in_front("Terminal", "2026-03-04T10:00:00Z", 10);
  in_front("Editor", "2026-03-04T11:00:00Z", 4);
  in_front("Editor", "2026-03-04T12:00:00Z", 6);
  in_front("Mail", "2026-03-04T13:00:00Z", 3);

  h.kv_set("lib:found:2026-02-27", "50");
  h.kv_set("lib:found:2026-02-28", "2");  // the window's first day counts in full
  h.kv_set("lib:found:2026-03-07", "3");
  const std::int64_t recent = insert(h, page_visit(day, "https://due.test/"));
  const std::int64_t old = insert(h, page_visit(at("2026-02-01T09:00:00Z"), "https://o.test/"));
  exec(h,
       "INSERT INTO file_dates (source_ref, event_id, label, date, snippet) VALUES "
       "('a', " +
           std::to_string(recent) +
           ", 'due', '2026-04-01', ''), "
           "('a', " +
           std::to_string(recent) +
           ", 'renewal', '2026-05-01', ''), "
           "('b', " +
           std::to_string(old) + ", 'due', '2026-04-01', '')");

  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["new_files"], 3);
  EXPECT_EQ(r.value["pages"], 3);
  EXPECT_EQ(r.value["top_app"], "Editor");
  EXPECT_EQ(r.value["found"], 5);
  EXPECT_EQ(r.value["dates_found"], 2);
}

TEST(WeekRecap, SearchFiguresOfTheWeek) {
  CommandHarness h;
  const std::int64_t now = to_ms(h.clock.now_utc());
  const std::int64_t old = now - 604'800'001;
  exec(h, "INSERT INTO search_log (ts, results) VALUES (" + std::to_string(now) + ", 3), (" +
              std::to_string(now - 1000) + ", 0), (" + std::to_string(old) + ", 9)");
  // Rank 1 after 90 seconds counts as found at the first try, but not in the mean wait.
  exec(h,
       "INSERT INTO search_found (ts, search_id, rank, ms, is_file) VALUES "
       "(" +
           std::to_string(now) +
           ", 1, 1, 90000, 1), "
           "(" +
           std::to_string(now) +
           ", 1, 1, 60000, 1), "
           "(" +
           std::to_string(now) +
           ", 1, 2, 1001, 1), "
           "(" +
           std::to_string(now) +
           ", 1, 1, 5, 0), "
           "(" +
           std::to_string(old) + ", 1, 1, 7, 1)");
  exec(h, "INSERT INTO search_feedback (ts, found) VALUES (" + std::to_string(now) + ", 1), (" +
              std::to_string(now) + ", 0), (" + std::to_string(now) + ", 1)");
  auto r = h.call("week_recap");
  ASSERT_TRUE(r.ok) << r.json;
  // The mean of 60000 and 1001, rounded half away from zero.
  EXPECT_NE(r.json.find(R"("search":{"avg_ms":30501,"feedback_no":1,"feedback_yes":2,)"
                        R"("first_try":2,"found":3,"searches":2})"),
            std::string::npos)
      << r.json;
}

TEST(WeekRecap, ADatabaseErrorRejects) {
  CommandHarness h;
  exec(h, "DROP TABLE thread_events;");
  auto r = h.call("week_recap");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text(), "no such table: thread_events (code 1)");
}

}  // namespace
}  // namespace vellumark::app
