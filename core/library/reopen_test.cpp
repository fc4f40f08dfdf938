/*
 * Runs the reopen plan against a test store: the fixture's helpers insert pages, files and
 * application switches, and the tests compare the plan read back with entries written out by hand
 * or with a plan made another way. The helpers share one clock, which moves a minute at each call,
 * so the order of the calls decides the expected order of the lists. Events have to be recorded
 * before the plan is asked for, because it is built from what the store holds then.
 */
#include "core/library/reopen.h"

#include <gtest/gtest.h>

#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;
using testing::make_event;
using testing::minutes_after;
using testing::TestStore;

class ReopenPlanTest : public ::testing::Test {
 protected:
  TestStore db;
  DateTime t0 = at("2026-03-02T09:00:00Z");
  // GoogleTest builds a new fixture for each test, so this starts at 0 again and the first event
  // falls at t0 + 1 min, never at t0.
  int minute = 0;

  // Each event a minute after the one before, so the order of the calls is the order of use.
  DateTime next() { return minutes_after(t0, ++minute); }
  // A failed ASSERT returns from this helper alone; the test is marked failed but carries on with
  // the event absent.
  void record(Event e) { ASSERT_TRUE(db.store.insert_event(e)); }
  void page(std::string url, std::string title, std::optional<std::string> app_key) {
    Event e = testing::page_visit(next(), std::move(url), std::move(title));
    e.application_key = std::move(app_key);
    record(e);
  }
  void file(SourceType source, EventType type, std::string path) {
    Event e = make_event(source, type, next());
    e.file_path = std::move(path);
    record(e);
  }
  void app(std::optional<std::string> key, std::optional<std::string> name) {
    Event e = make_event(SourceType::application, EventType::switched, next());
    e.application_key = std::move(key);
    e.application_name = std::move(name);
    record(e);
  }
  ReopenPlan plan() {
    // The window reaches 1000 minutes past t0; the longest test here uses 121 of them, so no event
    // falls outside it.
    auto p = reopen_plan_for(db.store, to_ms(t0), to_ms(minutes_after(t0, 1000)));
    EXPECT_TRUE(p) << to_string(p.error());
    return p.value_or(ReopenPlan{});
  }
};

TEST_F(ReopenPlanTest, EachPageFileAndAppOnceAtItsFirstUse) {
  page("https://docs.example.com/a", "First title", "browser:chrome");
  page("https://news.example.com/", "News", "browser:");
  // Pages are told apart by address alone: another title or another browser does not make a second
  // entry, and the first visit's values stay.
  page("https://docs.example.com/a", "Later title", "browser:firefox");
  page("https://docs.example.com/a", "Again", "browser:chrome");
  page("file:///Users/ana/page.html", "Local", "browser:chrome");  // not http
  page("https://plain.example/", "Plain", "com.example.Browser");
  // The address is reset to no value at all, which is a different case from an empty text.
  Event no_url = testing::page_visit(next(), "", "No address");
  no_url.url.reset();
  record(no_url);

  file(SourceType::file, EventType::opened, "/Users/ana/plan.txt");
  file(SourceType::document, EventType::created, "/Users/ana/new.docx");
  file(SourceType::download, EventType::downloaded, "/Users/ana/Downloads/x.zip");
  file(SourceType::file, EventType::modified, "/Users/ana/plan.txt");  // again
  file(SourceType::file, EventType::moved, "/Users/ana/moved.txt");
  file(SourceType::file, EventType::deleted, "/Users/ana/deleted.txt");
  file(SourceType::file, EventType::renamed, "/Users/ana/renamed.txt");
  file(SourceType::screenshot, EventType::captured, "/Users/ana/shot.png");  // not a source

  app("com.example.Editor", "Editor");
  app("browser:chrome", "Chrome");  // a browser's own key: its pages are the plan
  app("com.example.Editor", "Editor again");
  // An application lacking either its key or its name is expected to be left out.
  app(std::nullopt, "No key");
  app("com.example.Nameless", std::nullopt);
  app("com.example.Mail", "Mail");

  ReopenPlan p = plan();
  EXPECT_EQ(p.urls, (std::vector<ReopenUrl>{
                        {"https://docs.example.com/a", "chrome", "First title"},
                        {"https://news.example.com/", "", "News"},
                        {"https://plain.example/", std::nullopt, "Plain"},
                    }));
  EXPECT_EQ(p.files, (std::vector<std::string>{"/Users/ana/plan.txt", "/Users/ana/new.docx",
                                               "/Users/ana/Downloads/x.zip"}));
  EXPECT_EQ(p.apps, (std::vector<ReopenApp>{{"com.example.Editor", "Editor"},
                                            {"com.example.Mail", "Mail"}}));
  // A page without a browser keeps its "browser" member in the JSON, with null as the value.
  OrderedJson j = to_json(p);
  EXPECT_EQ(j["urls"][2]["browser"], nullptr);
  EXPECT_EQ(j["files"][0], "/Users/ana/plan.txt");
  EXPECT_EQ(j["apps"][1]["name"], "Mail");
}

// One page, file and application are added per round, so the applications reach their 10 at i = 9
// while the other two lists must go on filling until i = 24.
TEST_F(ReopenPlanTest, ListsKeepTheEarliestWithinTheirLimits) {
  for (int i = 0; i < 30; ++i) {
    page("https://site" + std::to_string(i) + ".example/", "Page", "browser:chrome");
    file(SourceType::file, EventType::opened, "/f" + std::to_string(i));
    app("com.example.App" + std::to_string(i), "App");
  }
  ReopenPlan p = plan();
  ASSERT_EQ(p.urls.size(), 25u);
  EXPECT_EQ(p.urls.front().url, "https://site0.example/");
  EXPECT_EQ(p.urls.back().url, "https://site24.example/");
  ASSERT_EQ(p.files.size(), 25u);
  EXPECT_EQ(p.files.back(), "/f24");
  ASSERT_EQ(p.apps.size(), 10u);
  EXPECT_EQ(p.apps.back().key, "com.example.App9");
}

TEST_F(ReopenPlanTest, PeriodIncludesBothEnds) {
  file(SourceType::file, EventType::opened, "/first");   // t0 + 1 min
  file(SourceType::file, EventType::opened, "/second");  // t0 + 2 min
  file(SourceType::file, EventType::opened, "/third");   // t0 + 3 min
  auto p = reopen_plan_for(db.store, to_ms(minutes_after(t0, 1)), to_ms(minutes_after(t0, 2)));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->files, (std::vector<std::string>{"/first", "/second"}));
  // A start after the end is an empty period, answered with an empty plan and not an error.
  EXPECT_TRUE(reopen_plan_for(db.store, 5, 4).value().files.empty());
}


// Step by step the plan is the one made at once, whatever the rows per step: also where a
// step ends inside a run of events that start at the same moment, and with one list full
// early (files) while the others still fill.
TEST_F(ReopenPlanTest, PlanMadeInStepsIsThePlanMadeAtOnce) {
  // Fourteen events share this start time, so the time alone can't tell where a step stopped. With
  // 1, 2, 3 or 7 rows a step, boundaries fall inside the run, and an event skipped or read twice
  // there could change the lists.
  const DateTime same = next();
  for (int i = 0; i < 7; ++i) {
    Event e = testing::page_visit(same, "https://same" + std::to_string(i) + ".example/", "Same");
    record(e);
    Event f = make_event(SourceType::file, EventType::opened, same);
    f.file_path = "/same/" + std::to_string(i);
    record(f);
  }
  // The 7 files above and /f0 to /f17 make 25 at i = 17. Pages end at 7 + 9 = 16, below their
  // limit, so rows still matter after the files are full.
  for (int i = 0; i < 40; ++i) {
    file(SourceType::file, EventType::opened, "/f" + std::to_string(i % 30));
    page("https://site" + std::to_string(i % 9) + ".example/", "Site", "browser:chrome");
    app("com.example.App" + std::to_string(i % 12), "App");
  }
  const ReopenPlan whole = plan();
  ASSERT_EQ(whole.files.size(), kReopenFileLimit);
  for (std::size_t rows : {1u, 2u, 3u, 7u, 50u}) {
    // A planner gives its plan once, so each step size needs its own.
    ReopenPlanner planner(to_ms(t0), to_ms(minutes_after(t0, 1000)));
    int steps = 0;
    for (;;) {
      auto done = planner.step(db.store, rows);
      ASSERT_TRUE(done) << to_string(done.error());
      ++steps;
      if (*done) break;
      // There are 134 events, so even one row a step ends far below this bound; a planner that
      // stops advancing fails here instead of hanging the test.
      ASSERT_LT(steps, 1000) << "never ends with " << rows << " rows a step";
    }
    const ReopenPlan stepped = planner.take();
    EXPECT_EQ(stepped.urls, whole.urls) << rows << " rows a step";
    EXPECT_EQ(stepped.files, whole.files) << rows << " rows a step";
    EXPECT_EQ(stepped.apps, whole.apps) << rows << " rows a step";
  }
}

}  // namespace
}  // namespace vellumark
