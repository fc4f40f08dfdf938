#include "core/threads/thread_titles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/event_builders.h"

namespace vellumark {
namespace {

using testing::app_switch;
using testing::at;
using ::testing::ElementsAre;
using testing::file_event;
using testing::make_event;
using testing::minutes_after;
using testing::page_visit;

const DateTime kNine = at("2026-03-02T09:00:00Z");

// The thread of one cluster holding all the given events, in the given order.
std::optional<ActivityThread> thread_of(std::vector<Event> events) {
  std::vector<FeatureSet> features;
  ThreadCluster cluster;
  for (std::size_t i = 0; i < events.size(); ++i) {
    features.push_back(event_features(events[i]));
    cluster.add(i, features.back());
  }
  return build_thread(events, features, cluster);
}

Event screenshot_at(DateTime t, std::string path) {
  Event e = make_event(SourceType::screenshot, EventType::captured, t);
  e.screenshot_reference = std::move(path);
  return e;
}

Event copied_text(DateTime t) {
  Event e = make_event(SourceType::clipboard, EventType::copied, t);
  e.extracted_text = "copied words";
  return e;
}

TEST(BuildThread, ThinClustersGiveNoThread) {
  Event download = make_event(SourceType::download, EventType::downloaded, kNine);
  download.file_path = "/Users/me/Downloads/statement.pdf";
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool expected;
  } cases[] = {
      {"page and copied text", {page_visit(kNine, "https://a.test/x"), copied_text(kNine)}, false},
      {"two pages",
       {page_visit(kNine, "https://a.test/x"), page_visit(kNine, "https://a.test/y")},
       true},
      {"one screenshot", {screenshot_at(kNine, "/Users/me/Desktop/shot.png")}, true},
      {"one download", {download}, true},
      {"one page", {page_visit(kNine, "https://a.test/x")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(thread_of(c.events).has_value(), c.expected) << c.name;
}

TEST(BuildThread, EditorProjectNamesADevelopmentThread) {
  const char* vscode = "com.microsoft.VSCode";
  std::vector<Event> events = {
      app_switch(kNine, vscode, "Visual Studio Code",
                 "main.rs \u2014 alpha \u2014 Visual Studio Code"),
      page_visit(minutes_after(kNine, 1), "https://docs.rs/serde", "serde - Rust"),
      app_switch(minutes_after(kNine, 2), vscode, "Visual Studio Code",
                 "lib.rs \u2014 alpha \u2014 Visual Studio Code"),
      page_visit(minutes_after(kNine, 3), "https://docs.rs/tokio", "tokio - Rust"),
      app_switch(minutes_after(kNine, 4), vscode, "Visual Studio Code",
                 "build.rs \u2014 beta \u2014 Visual Studio Code"),
  };
  auto t = thread_of(events);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->summary.kind, "development");  // 3 of 5 events in an editor
  EXPECT_EQ(t->title, "Alpha Development");
  EXPECT_THAT(t->apps, ElementsAre("Visual Studio Code", "Google Chrome"));
  EXPECT_THAT(t->domains, ElementsAre("docs.rs"));
}

TEST(BuildThread, KindFollowsTheShareOfEachActivity) {
  auto apps = [](int n) {
    std::vector<Event> out;
    for (int i = 0; i < n; ++i)
      out.push_back(app_switch(minutes_after(kNine, i), "com.apple.mail", "Mail", "Inbox"));
    return out;
  };
  auto with = [](std::vector<Event> base, int n, auto make) {
    for (int i = 0; i < n; ++i) base.push_back(make(i));
    return base;
  };
  auto editor = [](int i) {
    return app_switch(minutes_after(kNine, 10 + i), "com.microsoft.VSCode", "Visual Studio Code",
                      "untitled");
  };
  auto page = [](int i) {
    return page_visit(minutes_after(kNine, 10 + i), "https://a.test/" + std::to_string(i));
  };
  auto document = [](int i) {
    Event e = make_event(SourceType::document, EventType::opened, minutes_after(kNine, 10 + i));
    e.file_path = "/Users/me/Letters/letter" + std::to_string(i) + ".docx";
    return e;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    const char* kind;
  } cases[] = {
      {"two of five in an editor", with(apps(3), 2, editor), "development"},
      {"one of five in an editor", with(apps(4), 1, editor), "work"},
      {"half on the web", with(apps(3), 3, page), "research"},
      {"two of five documents", with(apps(3), 2, document), "documents"},
      {"mail only", apps(3), "work"},
  };
  for (const auto& c : cases) {
    auto t = thread_of(c.events);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->summary.kind, c.kind) << c.name;
  }
}

TEST(BuildThread, CountsActivityBySource) {
  Event pdf_opened = file_event(kNine, EventType::opened, "/Users/me/Tax/return.pdf");
  Event pdf_created = file_event(kNine, EventType::created, "/Users/me/Tax/copy.pdf");
  Event code_modified = file_event(kNine, EventType::modified, "/Users/me/src/main.rs");
  Event download_pdf = make_event(SourceType::download, EventType::downloaded, kNine);
  download_pdf.file_path = "/Users/me/Downloads/form.pdf";
  Event download_zip = download_pdf;
  download_zip.file_path = "/Users/me/Downloads/photos.zip";
  Event document = make_event(SourceType::document, EventType::opened, kNine);
  document.file_path = "/Users/me/Tax/notes.docx";
  Event note = make_event(SourceType::note, EventType::created, kNine);
  note.window_title = "Shopping";

  auto t = thread_of({
      page_visit(kNine, "https://www.google.com/search?q=tax+forms"),
      page_visit(kNine, "https://forms.example/list?q=w2"),
      page_visit(kNine, "https://forms.example/list"),
      app_switch(kNine, "com.apple.mail", "Mail", "Inbox"),
      pdf_opened,
      pdf_created,
      code_modified,
      screenshot_at(kNine, "/Users/me/Desktop/shot.png"),
      download_pdf,
      download_zip,
      document,
      copied_text(kNine),
      note,
  });
  ASSERT_TRUE(t);
  EXPECT_EQ(t->summary.web_pages, 3u);
  EXPECT_EQ(t->summary.searches, 2u);
  EXPECT_EQ(t->summary.app_switches, 1u);
  EXPECT_EQ(t->summary.files_modified, 2u);  // the created pdf and the modified code file
  EXPECT_EQ(t->summary.documents, 3u);       // the opened pdf, the downloaded pdf, the document
  EXPECT_EQ(t->summary.downloads, 2u);
  EXPECT_EQ(t->summary.screenshots, 1u);
  EXPECT_EQ(t->summary.kind, "work");
  EXPECT_THAT(t->domains, ElementsAre("google.com", "forms.example"));
  EXPECT_THAT(t->apps, ElementsAre("Google Chrome", "Mail"));
}

TEST(BuildThread, WordsSkipHostLabelsAndShortWordsComeFirst) {
  std::vector<Event> visits;
  for (int i = 0; i < 6; ++i)
    visits.push_back(page_visit(minutes_after(kNine, i), "https://www.kayak.example/flights",
                                i % 2 ? "Kayak flights Lisbon" : "KAYAK Lisbon flight deals"));
  auto t = thread_of(visits);
  ASSERT_TRUE(t);
  // "kayak" is the most frequent word but names the site. "flight" (6 events, shown by its
  // shortest form) and "lisbon" (6 events) tie and go in byte order at equal length.
  EXPECT_THAT(t->keywords, ElementsAre("flight", "lisbon", "deals"));
  EXPECT_EQ(t->title, "Flight Lisbon Research");
}

TEST(BuildThread, WordOrderIsCountThenLengthThenText) {
  std::vector<Event> events;
  const char* titles[] = {"zeta alpha mango budget budget", "zeta alpha mango reports",
                          "mango alpha zeta report", "fig"};
  for (int i = 0; i < 4; ++i)
    events.push_back(page_visit(minutes_after(kNine, i), "https://n.test/", titles[i]));
  auto t = thread_of(events);
  ASSERT_TRUE(t);
  // A word counts once per event: "budget", twice in one title, ties with "fig" on one
  // event and follows it as the longer word.
  EXPECT_THAT(t->keywords, ElementsAre("zeta", "alpha", "mango", "report", "fig", "budget"));
}

TEST(BuildThread, UnnamedResearchFallsBackToTheAppThenToActivity) {
  std::vector<Event> visits;
  for (int i = 0; i < 6; ++i)
    visits.push_back(page_visit(minutes_after(kNine, i), "https://kayak.example/", "Kayak"));
  auto t = thread_of(visits);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Google Chrome Research");
  for (Event& e : visits) e.application_name.reset();
  t = thread_of(visits);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Activity Research");
}

TEST(BuildThread, ActiveMinutesCountOverlapsOnceAndLongEventsAtMostHalfAnHour) {
  // (start in seconds after 09:00, length in seconds or -1 for no end)
  using Spans = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    Spans spans;
    std::uint32_t minutes;
  } cases[] = {
      {"one event of two hours", {{0, 7200}}, 30},
      {"two events at the same moment", {{0, 150}, {0, 150}}, 3},  // 150 s, not 300 s
      {"same moment without ends", {{0, -1}, {0, -1}}, 1},
      {"events without ends count 30 seconds", {{0, -1}, {60, -1}, {120, -1}}, 2},  // 90 s
      {"overlap counted once", {{0, 60}, {30, 90}}, 2},
      {"89 seconds round down", {{0, 89}}, 1},
      {"zero length still shows a minute", {{0, 0}, {0, 0}}, 1},
      {"covered stretch skipped", {{0, 600}, {60, -1}, {300, 600}}, 15},
  };
  for (const auto& c : cases) {
    std::vector<Event> events;
    for (auto [start, length] : c.spans) {
      Event e = page_visit(kNine + std::chrono::seconds(start), "https://a.test/");
      if (length >= 0) e.timestamp_end = e.timestamp_start + std::chrono::seconds(length);
      events.push_back(e);
    }
    if (events.size() == 1) events.push_back(screenshot_at(kNine, "/tmp/s.png"));
    auto t = thread_of(events);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->summary.active_minutes, c.minutes) << c.name;
  }
}

TEST(BuildThread, ConfidenceRewardsSharedTermsAndSizeWithinItsRange) {
  // One screenshot with features: every event has a top term, no size bonus.
  auto single = thread_of({screenshot_at(kNine, "/Users/me/Trips/beach.png")});
  ASSERT_TRUE(single);
  EXPECT_FLOAT_EQ(single->confidence, 0.85f);

  // No features at all: the base is 0.6.
  auto bare = thread_of({screenshot_at(kNine, "x")});
  ASSERT_TRUE(bare);
  EXPECT_FLOAT_EQ(bare->confidence, 0.6f);

  // Four events of unrelated words: the six top terms (ties by text) all come from the
  // first, so 1 of 4 is on topic; the size bonus is capped at 0.2.
  std::vector<Event> scattered;
  const char* titles[] = {"aardvark abacus abbey abbot abode absent", "mango melon",
                          "nectar nougat", "olive onion"};
  for (int i = 0; i < 4; ++i)
    scattered.push_back(page_visit(minutes_after(kNine, i), "https://x.test/", titles[i]));
  auto low = thread_of(scattered);
  ASSERT_TRUE(low);
  EXPECT_FLOAT_EQ(low->confidence, 0.35f + 0.5f * 0.25f + 0.2f);

  // Many events on one topic reach the ceiling.
  std::vector<Event> focused;
  for (int i = 0; i < 40; ++i)
    focused.push_back(page_visit(minutes_after(kNine, i), "https://x.test/", "Budget review"));
  auto high = thread_of(focused);
  ASSERT_TRUE(high);
  EXPECT_FLOAT_EQ(high->confidence, 0.97f);
}

TEST(BuildThread, OrdersEventsByStartAndKeepsTheLatestEnd) {
  Event late = page_visit(minutes_after(kNine, 10), "https://a.test/late");
  late.id = 1;
  Event early = page_visit(kNine, "https://a.test/early");
  early.id = 2;
  early.timestamp_end = minutes_after(kNine, 45);
  Event middle = page_visit(minutes_after(kNine, 5), "https://a.test/middle");
  middle.id = 3;
  auto t = thread_of({late, early, middle});
  ASSERT_TRUE(t);
  EXPECT_THAT(t->event_ids, ElementsAre(2, 3, 1));
  EXPECT_EQ(t->start_time, kNine);
  EXPECT_EQ(t->end_time, minutes_after(kNine, 45));
  EXPECT_EQ(t->id, 0);
}

TEST(BuildThread, ListsAreCapped) {
  std::vector<Event> events;
  for (int i = 0; i < 14; ++i) {
    std::string n = std::to_string(i);
    Event e = page_visit(minutes_after(kNine, i), "https://site" + n + ".test/",
                         "word" + std::string(1, char('a' + i)) + " alpha" + n);
    e.application_name = "App " + n;
    events.push_back(e);
  }
  auto t = thread_of(events);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->domains.size(), 10u);
  EXPECT_EQ(t->apps.size(), 10u);
  EXPECT_EQ(t->keywords.size(), 8u);
  EXPECT_EQ(t->domains.front(), "site0.test");
}

}  // namespace
}  // namespace vellumark
