// The cards of the collections view, called as the page calls them.
#include "desktop/commands/library/library_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "core/library/card_queries.h"
#include "core/text/due.h"
#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

TEST(LibraryCardsTest, AnEmptyLibrary) {
  LibraryWorld w;
  auto types = w.call("lib_type_cards");
  ASSERT_TRUE(types.ok) << types.json;
  EXPECT_EQ(types.json,
            R"([{"key":"invoices","title":"Invoices & receipts","count":0,"recent":[]},)"
            R"({"key":"contracts","title":"Contracts & forms","count":0,"recent":[]},)"
            R"({"key":"screenshots","title":"Screenshots","count":0,"recent":[]},)"
            R"({"key":"media","title":"Photos & videos","count":0,"recent":[]},)"
            R"({"key":"documents","title":"Documents","count":0,"recent":[]},)"
            R"({"key":"installers","title":"Installers","count":0,"recent":[]}])");
  EXPECT_EQ(w.call("lib_source_cards").json, R"({"cards":[],"others":0})");
  EXPECT_EQ(w.call("lib_project_cards").json, "[]");
  EXPECT_EQ(w.call("lib_status").json, R"({"enabled":true,"upcoming":0})");
}

TEST(LibraryCardsTest, RecentHoldsTheThreeNewestFilesStillThere) {
  LibraryWorld w;
  // Invoices: five files, the newest two deleted. Contracts: ten, the newest eight deleted,
  // so none of the eight rows looked at is still there.
  std::vector<std::string> invoices;
  for (int i = 1; i <= 5; ++i) {
    const auto path = w.file(w.downloads / ("invoice" + std::to_string(i) + ".pdf"));
    invoices.push_back(w.described(path, "invoices", 1000 - i).path);
    if (i <= 2) fs::remove(path);
  }
  for (int i = 1; i <= 10; ++i) {
    const auto path = w.file(w.downloads / ("contract" + std::to_string(i) + ".pdf"));
    w.described(path, "contracts", 1000 - i);
    if (i <= 8) fs::remove(path);
  }
  auto cards = w.call("lib_type_cards");
  ASSERT_TRUE(cards.ok) << cards.json;
  EXPECT_EQ(cards.value[0]["count"], 5);
  ASSERT_EQ(cards.value[0]["recent"].size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cards.value[0]["recent"][i]["path"], invoices[i + 2]);
  EXPECT_TRUE(cards.value[0]["recent"][0]["event_id"].is_number_integer());
  EXPECT_EQ(cards.value[1]["count"], 10);
  EXPECT_TRUE(cards.value[1]["recent"].empty());
}

TEST(LibraryCardsTest, SourcesMergeByKeyAndKeepTwentyFour) {
  struct Case {
    int sources;
    const char* others;
  };
  for (const Case c : {Case{24, "0"}, Case{25, "1"}, Case{30, "6"}}) {
    LibraryWorld w;
    // Two hosts of one service make one card with both counts.
    w.described(w.downloads / "a", std::nullopt, 1, 1, "mail.google.com");
    w.described(w.downloads / "b", std::nullopt, 1, 1, "www.mail.google.com");
    w.described(w.downloads / "c", std::nullopt, 1, 1, "mail.google.com");
    // The rest one file each, except "b.test" with two: ties are ordered by label.
    for (int i = 0; i < c.sources - 2; ++i)
      w.described(w.downloads / ("f" + std::to_string(i)), std::nullopt, 1, 1,
                  "h" + std::to_string(100 + i) + ".test");
    w.described(w.downloads / "g1", std::nullopt, 1, 1, "b.test");
    w.described(w.downloads / "g2", std::nullopt, 1, 1, "b.test");
    auto reply = w.call("lib_source_cards");
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto& cards = reply.value["cards"];
    ASSERT_EQ(cards.size(), 24u);
    EXPECT_EQ(cards[0].dump(), R"({"key":"gmail","label":"Gmail","letter":"G","count":3})");
    EXPECT_EQ(cards[1].dump(), R"({"key":"b.test","label":"b.test","letter":"B","count":2})");
    EXPECT_EQ(cards[2]["label"], "h100.test");
    EXPECT_EQ(cards[3]["label"], "h101.test");
    EXPECT_EQ(reply.value["others"].dump(), c.others);
  }
}

TEST(LibraryCardsTest, ProjectsCountTheirEventsByKind) {
  LibraryWorld w;
  using vellumark::testing::app_switch;
  using vellumark::testing::page_visit;
  const DateTime t = vellumark::testing::at("2026-03-01T10:00:00Z");
  auto kinds = [&](SourceType s) {
    return w.event(vellumark::testing::make_event(s, EventType::opened, t));
  };
  const std::int64_t mixed = w.thread(
      "Tax return",
      {w.event(page_visit(t, "https://a.test/")), w.event(page_visit(t, "https://b.test/")),
       kinds(SourceType::file), kinds(SourceType::download), kinds(SourceType::document),
       kinds(SourceType::screenshot), kinds(SourceType::note), kinds(SourceType::clipboard),
       w.event(app_switch(t, "app.x", "X", "w"))},
      2000);
  const std::int64_t switches =
      w.thread("Switching", {w.event(app_switch(t, "app.x", "X", "w"))}, 3000);
  w.thread("Empty", {}, 4000);  // a thread without events has no card
  auto reply = w.call("lib_project_cards");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"([{"thread_id":)" + std::to_string(switches) +
                            R"(,"title":"Switching","items":1,"last_ms":3000,"pages":0,"files":0,)"
                            R"("screenshots":0,"notes":0},{"thread_id":)" +
                            std::to_string(mixed) +
                            R"(,"title":"Tax return","items":9,"last_ms":2000,"pages":2,)"
                            R"("files":3,"screenshots":1,"notes":2}])");
}

TEST(LibraryCardsTest, AtMostTwentyFourProjectsLatestFirst) {
  LibraryWorld w;
  const DateTime t = vellumark::testing::at("2026-03-01T10:00:00Z");
  for (int i = 0; i < 30; ++i)
    w.thread("t" + std::to_string(i),
             {w.event(vellumark::testing::page_visit(t, "https://a.test/" + std::to_string(i)))},
             100 + i);
  auto reply = w.call("lib_project_cards");
  ASSERT_TRUE(reply.ok) << reply.json;
  ASSERT_EQ(reply.value.size(), 24u);
  EXPECT_EQ(reply.value[0]["title"], "t29");
  EXPECT_EQ(reply.value[23]["title"], "t6");
}

// The cards' statement finds the latest threads first; on random memories it answers what
// aggregating every thread and keeping the latest 24 answers: threads without events, links
// to events that are gone, and every kind of source among them.
TEST(LibraryCardsTest, TheLatestThreadsAreCountedAsAFullAggregateCountsThem) {
  const char* const every_thread =
      "SELECT t.id, t.title, t.end_ms, count(e.id),"
      " sum(CASE WHEN e.source = 'browser' THEN 1 ELSE 0 END),"
      " sum(CASE WHEN e.source IN ('file','download','document') THEN 1 ELSE 0 END),"
      " sum(CASE WHEN e.source = 'screenshot' THEN 1 ELSE 0 END),"
      " sum(CASE WHEN e.source IN ('note','clipboard') THEN 1 ELSE 0 END)"
      " FROM threads t JOIN thread_events te ON te.thread_id = t.id"
      " JOIN events e ON e.id = te.event_id"
      " GROUP BY t.id ORDER BY t.end_ms DESC LIMIT ?1";
  const SourceType sources[] = {
      SourceType::browser,  SourceType::application, SourceType::file,      SourceType::screenshot,
      SourceType::download, SourceType::document,    SourceType::clipboard, SourceType::note};
  auto rows = [](LibraryWorld& w, const char* statement) {
    std::vector<std::string> out;
    auto engine = w.engine();
    auto stmt = engine->store().conn().prepare(statement);
    EXPECT_TRUE(stmt && stmt->bind(1, std::int64_t{24}));
    while (stmt && stmt->step().value_or(false)) {
      std::string row;
      for (int c = 0; c < stmt->column_count(); ++c)
        row += (stmt->is_null(c) ? "null" : stmt->text(c)) + "|";
      out.push_back(row);
    }
    return out;
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    LibraryWorld w;
    std::mt19937 rng(seed);
    const DateTime t = vellumark::testing::at("2026-03-01T10:00:00Z");
    std::vector<std::int64_t> events;
    for (int i = 0; i < 120; ++i)
      events.push_back(
          w.event(vellumark::testing::make_event(sources[rng() % 8], EventType::opened, t)));
    // Distinct ends in a shuffled order, as threads end at their own instants.
    const int threads = static_cast<int>(seed * 5);
    std::vector<std::int64_t> ends(static_cast<std::size_t>(threads));
    std::iota(ends.begin(), ends.end(), 1000);
    std::shuffle(ends.begin(), ends.end(), rng);
    for (int i = 0; i < threads; ++i) {
      std::vector<std::int64_t> members;
      const int size = static_cast<int>(rng() % 6);  // some threads have none
      for (int k = 0; k < size; ++k) members.push_back(events[rng() % events.size()]);
      std::ranges::sort(members);
      members.erase(std::unique(members.begin(), members.end()), members.end());
      if (rng() % 4 == 0) members.push_back(1'000'000 + i);  // an event that is gone
      w.thread("t" + std::to_string(i), members, ends[static_cast<std::size_t>(i)]);
    }
    const auto expected = rows(w, every_thread);
    EXPECT_EQ(rows(w, kLatestProjectsStatement), expected) << "seed " << seed;
    EXPECT_EQ(w.call("lib_project_cards").value.size(), expected.size()) << "seed " << seed;
  }
}

TEST(LibraryCardsTest, StatusCountsDatesAheadEvenWithTheLibraryOff) {
  LibraryWorld w;
  {
    auto engine = w.engine();
    // One in the past, today (the clock's 2026-03-07) and later ones.
    const Date first{std::chrono::year(2026), std::chrono::month(3), std::chrono::day(1)};
    for (int day = 5; day <= 66; ++day) {
      const Date d = civil_from_days(days_from_civil(first) + day);
      ASSERT_TRUE(save_due_dates(engine->store(), "https://pay.test/" + std::to_string(day), 0,
                                 DueDate{"Due", "pay", std::nullopt, d}));
    }
  }
  EXPECT_EQ(w.call("lib_status").json, R"({"enabled":true,"upcoming":50})");
  auto s = w.settings();
  s.library_on = false;
  w.save(s);
  EXPECT_EQ(w.call("lib_status").json, R"({"enabled":false,"upcoming":50})");
  {
    auto engine = w.engine();
    ASSERT_TRUE(
        engine->store().conn().exec("DELETE FROM file_dates WHERE source_ref NOT IN "
                                    "('https://pay.test/5', 'https://pay.test/66')"));
  }
  EXPECT_EQ(w.call("lib_status").json, R"({"enabled":false,"upcoming":1})");
}

TEST(LibraryCardsTest, ADatabaseErrorRejectsTheWholeList) {
  LibraryWorld w;
  w.described(w.file(w.downloads / "a.pdf"), "invoices", 5);
  w.sql("DROP TABLE threads");
  auto projects = w.call("lib_project_cards");
  EXPECT_FALSE(projects.ok);
  EXPECT_EQ(projects.text(), "no such table: threads (code 1)");
  w.sql("DROP TABLE file_info");
  for (const char* name : {"lib_type_cards", "lib_source_cards"}) {
    auto reply = w.call(name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_NE(reply.text().find("no such table: file_info"), std::string::npos) << reply.text();
  }
  // The status never fails.
  EXPECT_EQ(w.call("lib_status").json, R"({"enabled":true,"upcoming":0})");
}

}  // namespace
}  // namespace vellumark::app
