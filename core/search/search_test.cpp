/*
 * Runs whole searches through search_memory against a small store filled by each test, and checks
 * the ids, counts, filters and JSON text that come back. The fixture supplies the store, an
 * embedder that is used only when a test asks for it, and helpers that add events and search. The
 * clock is fixed at kNow, so phrases such as "yesterday" keep their meaning from run to run. A
 * test adds its events first, then their vectors where meaning is checked, and then searches. One
 * test checks the text of full-text expressions and needs no store.
 */
#include "core/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/search/query.h"
#include "core/store/bit_index.h"
#include "core/store/event_vectors.h"
#include "core/testing/event_builders.h"
#include "core/testing/hash_embedder.h"
#include "core/testing/test_store.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

using testing::at;
using testing::HashEmbedder;
using testing::TestStore;

// A Wednesday in March, at a UTC offset of one hour.
const LocalNow kNow{at("2026-03-11T10:00:00Z"), std::chrono::hours(1)};

// GoogleTest builds this anew for each test, so no events carry over and a test can count its hits
// exactly.
class SearchTest : public ::testing::Test {
 protected:
  TestStore t;
  HashEmbedder embedder;

  std::int64_t add(Event e) {
    auto id = t.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return *id;
  }

  // Writes the event's vector and sign bits as the maintenance worker does.
  void embed(std::int64_t id, const std::string& text) {
    auto vectors = embedder.embed({embed_input(text)});
    ASSERT_TRUE(vectors);
    ASSERT_TRUE(store_event_vector(t.store, id, vectors->front()));
  }

  // Runs on keywords alone unless with_embedder is set. A failed search is recorded and answered
  // with an empty response, so the test goes on to its own checks.
  SearchResponse search(std::string_view query, const SearchOptions& options = {},
                        std::size_t limit = 40, bool with_embedder = false) {
    auto r =
        search_memory(t.store, with_embedder ? &embedder : nullptr, query, kNow, limit, options);
    EXPECT_TRUE(r) << to_string(r.error());
    return r ? std::move(*r) : SearchResponse{};
  }

  // Keeps the order of the results, so comparing two lists checks the ranking as well as the
  // members.
  static std::vector<std::int64_t> ids(const std::vector<SearchHit>& hits) {
    std::vector<std::int64_t> out;
    for (const SearchHit& h : hits) out.push_back(h.event.id);
    return out;
  }
};

// An empty `text` leaves extracted_text as file_event made it. `source` decides whether the event
// also counts as a download.
Event file(const char* when, std::string path, std::string text = {},
           SourceType source = SourceType::file) {
  Event e = testing::file_event(at(when), EventType::modified, std::move(path));
  e.source_type = source;
  if (!text.empty()) e.extracted_text = std::move(text);
  return e;
}

Event page(const char* when, std::string url, std::string title) {
  return testing::page_visit(at(when), std::move(url), std::move(title));
}

TEST_F(SearchTest, TypingErrorsAreForgivenThroughTheVocabulary) {
  std::int64_t invoice = add(file("2026-03-10T09:00:00Z", "/docs/march.pdf", "invoice total due"));
  add(file("2026-03-10T09:05:00Z", "/docs/other.txt", "holiday plans"));
  // Two swapped letters, a missing one and a doubled one. No event holds these spellings, so the
  // hit has to come through a word that the vocabulary adds.
  for (const char* typo : {"invocie", "invoce", "invoicee"}) {
    SearchResponse r = search(typo);
    EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{invoice}) << typo;
    EXPECT_EQ(r.results.front().matched_by, "exact");
  }
}

TEST_F(SearchTest, PdfFromWhatsappLastWeek) {
  // Each of the other two events breaks one condition only: `elsewhere` lies in the same week but
  // came from another host, and `older` has the same host but lies before last week.
  Event whatsapp = file("2026-03-03T12:00:00Z", "/dl/menu.pdf", "", SourceType::download);
  whatsapp.metadata = Json{{"source_url", "https://web.whatsapp.com/file/1"}};
  std::int64_t wanted = add(whatsapp);
  Event elsewhere = file("2026-03-04T12:00:00Z", "/dl/other.pdf", "", SourceType::download);
  elsewhere.metadata = Json{{"source_url", "https://example.com/other.pdf"}};
  add(elsewhere);
  Event older = whatsapp;
  older.timestamp_start = at("2026-02-20T12:00:00Z");
  older.file_path = "/dl/old.pdf";
  add(older);

  SearchResponse r = search("pdf from whatsapp last week");
  EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{wanted});
  // The type, the service and the time are all read out of the query, which leaves no words. The
  // hits are then the events under the filter, marked "time", and best files are picked only when
  // there are words.
  EXPECT_EQ(r.results.front().matched_by, "time");
  EXPECT_TRUE(r.top_files.empty());
  ASSERT_EQ(r.applied.size(), 2u);
  EXPECT_EQ(r.applied[0].kind, "time");
  EXPECT_EQ(r.applied[0].label, "Last week");
  EXPECT_EQ(r.applied[1].kind, "source");
  EXPECT_EQ(r.applied[1].label, "From WhatsApp");

  // With the source mention switched off, its words stay in the text and are searched for, while
  // "pdf" and "last week" are still read out.
  SearchResponse plain = search("pdf from whatsapp last week", {.no_source = true});
  EXPECT_EQ(plain.parsed.text, "from whatsapp");
  ASSERT_EQ(plain.applied.size(), 1u);
  EXPECT_EQ(plain.applied[0].kind, "time");
}

TEST_F(SearchTest, SourceThatFindsNothingIsDropped) {
  std::int64_t invoice =
      add(file("2026-03-10T09:00:00Z", "/docs/inv.txt", "invoice for the lease"));
  // The file carries no link to any service, so the pass limited to the mentioned one finds
  // nothing and the search runs again without it. The reply must not list a filter that was given
  // up.
  SearchResponse r = search("invoice from slack");
  EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{invoice});
  EXPECT_TRUE(r.applied.empty());
}

TEST_F(SearchTest, LimitQuickModeAndKindRestriction) {
  // An empty store numbers its events from 1, so the pages get ids 1 to 5 and the file 6. The
  // thread_events rows below rely on ids 1 and 2.
  for (int i = 0; i < 5; ++i)
    add(page("2026-03-10T09:00:00Z", "https://kb.example.com/" + std::to_string(i),
             "kubernetes guide"));
  add(file("2026-03-10T08:00:00Z", "/docs/kubernetes.pdf", "kubernetes notes"));
  std::int64_t a = add(page("2026-03-10T07:00:00Z", "https://other.example.com/", "unrelated"));
  ASSERT_TRUE(t.store.conn().exec(
      "INSERT INTO threads(id, title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) "
      "VALUES (1, 'Kubernetes', 0, 9999999999999, '{}', '[\"kubernetes\"]', '[]', '[]', 0.8)"));
  ASSERT_TRUE(t.store.conn().execute(
      "INSERT INTO thread_events(thread_id, event_id) VALUES (1, 1), (1, 2), (1, ?)", a));

  SearchResponse full = search("kubernetes");
  EXPECT_EQ(full.total, 6u);
  ASSERT_FALSE(full.threads.empty());
  EXPECT_EQ(full.threads.front().thread.id, 1);
  auto in_thread = std::find_if(full.results.begin(), full.results.end(),
                                [](const SearchHit& h) { return h.event.id == 1; });
  ASSERT_NE(in_thread, full.results.end());
  ASSERT_TRUE(in_thread->thread);
  EXPECT_EQ(in_thread->thread->title, "Kubernetes");
  // Its neighbours in the thread, without itself.
  std::vector<std::int64_t> related;
  // Neighbours follow the thread's start order, so the page from 07:00 comes before event 2 from
  // 09:00 despite its higher id. It holds no query word and appears only because it shares the
  // thread.
  for (const Event& e : in_thread->related) related.push_back(e.id);
  EXPECT_EQ(related, (std::vector<std::int64_t>{a, 2}));

  SearchResponse none = search("kubernetes", {}, 0);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(none.total, 6u);

  SearchResponse quick = search("kubernetes", {.quick = true});
  EXPECT_EQ(ids(quick.results), ids(full.results));
  EXPECT_EQ(quick.total, full.total);
  EXPECT_EQ(ids(quick.top_files), ids(full.top_files));
  EXPECT_TRUE(quick.threads.empty());
  for (const SearchHit& h : quick.results) {
    EXPECT_FALSE(h.thread);
    EXPECT_TRUE(h.related.empty());
  }

  // A kind removes the best files and the list of threads. Among the facets index 0 is files, 1 is
  // web and 4 is downloads.
  SearchResponse web = search("kubernetes", {.kind = "web"});
  EXPECT_EQ(web.total, 5u);
  EXPECT_TRUE(web.top_files.empty());
  EXPECT_TRUE(web.threads.empty());
  EXPECT_EQ(web.facets[1].count, 5u);
  EXPECT_EQ(web.files_total, 0u);  // the kind also narrowed the candidate search

  // A download counts under both the files and the downloads facets.
  add(file("2026-03-10T08:30:00Z", "/dl/kubernetes-cheatsheet.pdf", "kubernetes",
           SourceType::download));
  // The facets describe the narrowed hits here, so files counts 1: the download itself, and not
  // /docs/kubernetes.pdf.
  SearchResponse downloads = search("kubernetes", {.kind = "downloads"});
  EXPECT_EQ(downloads.total, 1u);
  EXPECT_EQ(downloads.facets[0].count, 1u);
  EXPECT_EQ(downloads.facets[4].count, 1u);
}

// Threads that only their keywords tie to the query: the best three, by score and then
// newest first, each with its events in start order and its first events as the preview.
TEST_F(SearchTest, ThreadsFoundByTheirKeywordsComeWithTheirEvents) {
  // This page is in no thread, so its hit adds no score and the threads are ranked by their
  // keywords alone.
  add(page("2026-03-10T09:00:00Z", "https://plan.example.com/", "budget review meeting"));
  const std::int64_t later = add(page("2026-03-09T11:00:00Z", "https://a.example.com/", "notes"));
  const std::int64_t earlier = add(page("2026-03-09T10:00:00Z", "https://b.example.com/", "draft"));
  const std::int64_t other = add(page("2026-03-08T10:00:00Z", "https://c.example.com/", "sheet"));
  struct Row {
    int id;
    const char* keywords;
    std::int64_t end_ms;
  };
  // Thread 2 matches both words and gets 0.02; 1, 3 and 4 match one of two and get 0.01; 5 matches
  // none. Thread 2 leads despite the oldest end, the ties run by end time from 4000 down to 2000,
  // and the cap of three leaves out thread 4. Thread 5 shows that a recent end alone is not
  // enough.
  for (const Row& row : {Row{1, "[\"budget\"]", 4000}, Row{2, "[\"budget\", \"review\"]", 1000},
                         Row{3, "[\"review\"]", 3000}, Row{4, "[\"budget\"]", 2000},
                         Row{5, "[\"garden\"]", 5000}})
    ASSERT_TRUE(t.store.conn().execute(
        "INSERT INTO threads(id, title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES (?, 'T', 0, ?, '{}', ?, '[]', '[]', 0.5)",
        row.id, row.end_ms, std::string(row.keywords)));
  // `later` has the lower id and goes in first, so the order checked below has to come from the
  // start times.
  ASSERT_TRUE(t.store.conn().execute(
      "INSERT INTO thread_events(thread_id, event_id) VALUES (2, ?), (2, ?), (1, ?), (3, ?), "
      "(4, ?)",
      later, earlier, other, other, other));

  SearchResponse r = search("budget review");
  std::vector<std::int64_t> order;
  for (const ThreadHit& h : r.threads) order.push_back(h.thread.id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 1, 3}));
  ASSERT_FALSE(r.threads.empty());
  EXPECT_EQ(r.threads[0].thread.event_ids, (std::vector<std::int64_t>{earlier, later}));
  std::vector<std::int64_t> preview;
  for (const Event& e : r.threads[0].preview) preview.push_back(e.id);
  EXPECT_EQ(preview, (std::vector<std::int64_t>{earlier, later}));
  for (const ThreadHit& h : r.threads) {
    if (h.thread.id != 2) EXPECT_EQ(h.thread.event_ids, std::vector<std::int64_t>{other});
  }
}

TEST_F(SearchTest, FacetsCountEveryKindAHitBelongsTo) {
  // Twelve hits in all: six downloaded pictures, four other pictures and two documents. The
  // downloaded pictures count under both media and downloads, so these three facets add up to 18.
  for (int i = 0; i < 6; ++i)
    add(file("2026-03-10T09:00:00Z", "/dl/beach" + std::to_string(i) + ".jpg", "",
             SourceType::download));
  for (int i = 0; i < 4; ++i)
    add(file("2026-03-10T09:00:00Z", "/p/beach" + std::to_string(i) + ".png"));
  add(file("2026-03-10T09:00:00Z", "/d/beach-a.pdf"));
  add(file("2026-03-10T09:00:00Z", "/d/beach-b.pdf"));
  SearchResponse r = search("beach");
  std::map<std::string, std::size_t> counts;
  for (const Facet& f : r.facets) counts[f.id] = f.count;
  EXPECT_EQ(counts["files"], 2u);
  EXPECT_EQ(counts["media"], 10u);
  EXPECT_EQ(counts["downloads"], 6u);
  EXPECT_EQ(r.files_total, 2u);
  ASSERT_EQ(r.facets.size(), 8u);
  EXPECT_EQ(r.facets[3].label, "Photos & videos");
  // Pictures without real text are not best files unless the query asks for pictures.
  EXPECT_EQ(r.top_files.size(), 2u);
  // Asking for photos lets pictures without text qualify, and the cap of five ends the list.
  EXPECT_EQ(search("beach photos").top_files.size(), 5u);
}

// Counts the texts it is asked to embed.
class CountingEmbedder final : public Embedder {
 public:
  int dim() const override { return inner.dim(); }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    asked += texts.size();
    return inner.embed(texts);
  }
  HashEmbedder inner;
  std::size_t asked = 0;
};

// One call answers both the hits of a kind and the counts of every kind for the chips.
TEST_F(SearchTest, FacetsWithoutTheKindComeFromTheSameCall) {
  for (int i = 0; i < 3; ++i)
    add(page("2026-03-10T09:00:00Z", "https://kb.example.com/" + std::to_string(i),
             "harbour guide " + std::to_string(i)));
  add(file("2026-03-10T08:00:00Z", "/docs/harbour.pdf", "harbour notes"));
  add(file("2026-03-10T08:10:00Z", "/p/harbour.jpg", "harbour"));
  add(file("2026-03-10T08:20:00Z", "/dl/harbour-map.pdf", "harbour", SourceType::download));
  add(file("2026-03-10T08:25:00Z", "/dl/harbour-boat.png", "harbour", SourceType::download));
  Event shot = testing::make_event(SourceType::screenshot, EventType::created, at("2026-03-10T08:30:00Z"));
  shot.window_title = "Chart";
  shot.extracted_text = "harbour chart";
  add(std::move(shot));
  Event copied = testing::make_event(SourceType::clipboard, EventType::created, at("2026-03-10T08:40:00Z"));
  copied.window_title = "Hours";
  copied.extracted_text = "harbour opening hours";
  add(std::move(copied));
  Event note = testing::make_event(SourceType::note, EventType::created, at("2026-03-10T08:50:00Z"));
  note.window_title = "Visit";
  note.extracted_text = "harbour visit";
  add(std::move(note));
  Event app = testing::app_switch(at("2026-03-10T08:55:00Z"), "maps", "Maps", "Harbour route");
  add(std::move(app));

  SearchResponse all = search("harbour");
  // The two downloads also count as a file and a picture, so adding their facet would give 13 for
  // 11 hits.
  std::size_t but_downloads = 0;
  for (const Facet& f : all.facets)
    if (f.id != "downloads") but_downloads += f.count;
  // Every hit is of one kind apart from downloads (a download is also a file or a picture).
  EXPECT_EQ(but_downloads, all.total);
  EXPECT_EQ(all.total, 11u);

  for (const ResultKind& kind : result_kinds()) {
    SCOPED_TRACE(std::string(kind.id));
    SearchOptions alone{.kind = std::string(kind.id)};
    SearchOptions counted = alone;
    counted.facets_without_kind = true;
    SearchResponse plain = search("harbour", alone);
    SearchResponse both = search("harbour", counted);
    // Compared as JSON so that the whole reply is covered. The flag may change the facets and
    // nothing else, so once those are erased the two replies must be equal.
    OrderedJson with = to_json(both);
    OrderedJson without = to_json(plain);
    EXPECT_EQ(with["facets"], to_json(all)["facets"]);
    with.erase("facets");
    without.erase("facets");
    EXPECT_EQ(with, without);
  }
  // Without a kind the flag changes nothing.
  SearchOptions flag_only;
  flag_only.facets_without_kind = true;
  EXPECT_EQ(to_json(search("harbour", flag_only)), to_json(all));

  // The query is embedded once for both passes.
  CountingEmbedder counting;
  SearchOptions counted{.kind = "web"};
  counted.facets_without_kind = true;
  // Calls search_memory directly because the helper passes only the fixture's embedder. The kind
  // and the flag together cause two passes, one for the web hits and one for the counts, and
  // EmbedOnce answers the second from the vector of the first.
  auto r = search_memory(t.store, &counting, "harbour", kNow, 40, counted);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(counting.asked, 1u);
  EXPECT_EQ(r->facets[1].count, 3u);
  EXPECT_EQ(r->total, 3u);
}

TEST_F(SearchTest, MeaningSideFusesWithKeywordsWhenAnEmbedderIsPresent) {
  std::int64_t both =
      add(file("2026-03-10T09:00:00Z", "/n/garden.txt", "tomato garden watering schedule"));
  embed(both, "tomato garden watering schedule");
  std::int64_t meaning =
      add(file("2026-03-10T09:00:00Z", "/n/plants.txt", "garden watering plants tomato"));
  embed(meaning, "garden watering plants tomato");  // shares words with the query, not "schedule"

  // The vectors are already stored, yet without an embedder the query has none to compare them
  // with, so the answer rests on words alone.
  SearchResponse keyword_only = search("tomato garden watering schedule");
  EXPECT_FALSE(keyword_only.semantic_available);
  for (const SearchHit& h : keyword_only.results) EXPECT_EQ(h.matched_by, "exact");

  SearchResponse hybrid = search("tomato garden watering schedule", {}, 40, true);
  EXPECT_TRUE(hybrid.semantic_available);
  ASSERT_FALSE(hybrid.results.empty());
  EXPECT_EQ(hybrid.results.front().event.id, both);
  EXPECT_EQ(hybrid.results.front().matched_by, "both");
  // First on both sides: 1/60 + 1/60, plus a recency bonus far below either share.
  EXPECT_NEAR(hybrid.results.front().score, 2.0 / 60, 1e-4);
}

TEST_F(SearchTest, EmptyQueryListsTheNewestEventsOfTheWindow) {
  // Yesterday is 10 March. At an offset of one hour the local day runs from 23:00 UTC on the 9th
  // to 23:00 UTC on the 10th, which leaves this page outside and the next two well inside.
  add(page("2026-03-09T10:00:00Z", "https://a.example.com/", "before"));
  std::int64_t y1 = add(page("2026-03-10T08:00:00Z", "https://b.example.com/", "yesterday one"));
  std::int64_t y2 = add(page("2026-03-10T15:00:00Z", "https://c.example.com/", "yesterday two"));
  SearchResponse r = search("yesterday");
  EXPECT_EQ(ids(r.results), (std::vector<std::int64_t>{y2, y1}));
  for (const SearchHit& h : r.results) EXPECT_EQ(h.matched_by, "time");
  EXPECT_TRUE(r.top_files.empty());
  EXPECT_EQ(search("").results.size(), 3u);
}

TEST_F(SearchTest, NotesAboutKubernetesFindsNotes) {
  Event note =
      testing::make_event(SourceType::note, EventType::modified, at("2026-03-10T09:00:00Z"));
  // Neither the title nor the text holds "notes" or "about", so the note is found only if those
  // words are not required of it.
  note.window_title = "Cluster upgrade";
  note.extracted_text = "kubernetes upgrade steps";
  std::int64_t id = add(note);
  SearchResponse r = search("notes about kubernetes");
  EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{id});
}

TEST_F(SearchTest, FutureEventsKeepAFiniteScore) {
  std::int64_t future = add(file("2026-09-01T00:00:00Z", "/f/roadmap.txt", "roadmap"));
  std::int64_t past = add(file("2025-09-01T00:00:00Z", "/f/roadmap-old.txt", "roadmap"));
  SearchResponse r = search("roadmap");
  ASSERT_EQ(r.results.size(), 2u);
  for (const SearchHit& h : r.results) EXPECT_TRUE(std::isfinite(h.score));
  EXPECT_EQ(recency_bonus(std::chrono::hours(-24 * 365), SourceType::file, false), 0.00005);
  EXPECT_EQ(recency_bonus(std::chrono::hours(-24 * 365), SourceType::file, true), 0.002);
  (void)future;
  (void)past;
}

// A repeated word is searched for once: the answer is that of the query without the repeat.
TEST_F(SearchTest, RepeatedWordsCountOnce) {
  for (int i = 0; i < 6; ++i) {
    // Six pages an hour apart. The odd ones also hold "report", and the growing run of x gives
    // each text its own length.
    Event e = testing::page_visit(kNow.utc - std::chrono::hours(i + 1),
                                  "https://a.test/" + std::to_string(i), "invoice");
    e.extracted_text = std::string(i % 2 ? "invoice report " : "invoice ") + std::string(i, 'x');
    add(e);
  }
  auto ids = [](const SearchResponse& r) {
    std::vector<std::int64_t> out;
    for (const auto& hit : r.results) out.push_back(hit.event.id);
    return out;
  };
  const SearchResponse once = search("invoice report");
  // Two empty answers would be equal too, so the comparisons below need hits to mean anything.
  EXPECT_FALSE(once.results.empty());
  EXPECT_EQ(ids(search("invoice report invoice")), ids(once));
  EXPECT_EQ(ids(search("invoice invoice report report")), ids(once));
}

// Where the cap on words changes an answer: past 32 distinct words a query keeps the rarest,
// so an event that only a common word of it would find is no longer found; at 32 words it is.
TEST_F(SearchTest, LongQueriesDropTheirCommonestWords) {
  for (int i = 0; i < 5; ++i)
    add(testing::page_visit(kNow.utc - std::chrono::hours(i + 1),
                            "https://a.test/c" + std::to_string(i), "common"));
  const std::int64_t rare = add(
      testing::page_visit(kNow.utc - std::chrono::hours(9), "https://a.test/r", "zebra crossing"));
  auto found = [](const SearchResponse& r, std::int64_t id) {
    return std::any_of(r.results.begin(), r.results.end(),
                       [&](const SearchHit& h) { return h.event.id == id; });
  };
  // Four-letter words that no event holds, so that nothing widens them either.
  std::string words = "common";
  // Gives "qaaz" for 0, "qzaz" for 25 and "qabz" for 26, so the thirty words are all distinct.
  // With "common" and "zebra" they make exactly 32.
  for (int i = 0; i < 30; ++i)
    words += " q" + std::string(1, static_cast<char>('a' + i % 26)) +
             std::string(1, static_cast<char>('a' + i / 26)) + "z";
  const std::string at_cap = words + " zebra";         // 32 distinct words
  // The loop's third letter is only ever a or b, so "qzzz" is a new word and the 33rd.
  const std::string past_cap = words + " qzzz zebra";  // 33

  const SearchResponse all = search(at_cap);
  EXPECT_TRUE(found(all, rare));
  EXPECT_EQ(all.total, 6u);
  const SearchResponse capped = search(past_cap);
  EXPECT_TRUE(found(capped, rare));
  EXPECT_EQ(capped.total, 1u);  // "common", held by the most events, was dropped
}

TEST(SearchExpressions, GroupsRenderAsFtsSubexpressions) {
  // The parentheses matter because AND binds tighter than OR: without them "march" would be
  // required only beside "challan". A star after a quoted word matches it as a prefix.
  EXPECT_EQ(fts_groups_expression({{"invoice", {"bill", "challan"}}, {"march", {}}}, " AND "),
            R"(("invoice" OR "bill" OR "challan") AND "march"*)");
  EXPECT_EQ(fts_groups_expression({{"tax", {"itr", "income tax return"}}}, " OR "),
            R"(("tax"* OR "itr" OR "income tax return"))");
  // A phrase of several words is quoted whole and gets no star, and a group of one word needs no
  // parentheses.
  EXPECT_EQ(fts_groups_expression({{"salary slip", {"payslip"}}, {"ab", {}}}, " OR "),
            R"(("salary slip" OR "payslip") OR "ab")");
  EXPECT_EQ(fts_groups_expression({}, " AND "), "");
  // The two flags change together here: both set give AND with prefixes, both clear give OR with
  // whole words.
  EXPECT_EQ(fts_terms_expression({"tax", "form"}, true, true), R"("tax"* AND "form"*)");
  EXPECT_EQ(fts_terms_expression({"tax", "fo"}, false, false), R"("tax" OR "fo")");
}

TEST_F(SearchTest, APastedBookOrAnEndlessWordIsReadAsItsStart) {
  std::int64_t invoice = add(file("2026-03-10T09:00:00Z", "/docs/march.pdf", "invoice total due"));
  add(file("2026-03-10T09:05:00Z", "/docs/other.txt", "holiday plans"));

  // Grows to at least 8 MiB. Only the start is kept, and "invoice" stands first so that it
  // survives the cut.
  std::string book = "invoice";
  while (book.size() < (8u << 20)) book += " lorem ipsum dolor sit amet";
  SearchResponse r = search(book);
  EXPECT_LE(r.parsed.text.size(), kMaxQueryBytes);
  EXPECT_TRUE(r.parsed.text.starts_with("invoice lorem ipsum"));
  EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{invoice});

  // A single word of 16 MiB, which is shortened to kMaxWordBytes. The embedder is on, so the
  // meaning side runs on such a query as well.
  const std::string endless = "invoice " + std::string(16u << 20, 'x');
  r = search(endless, {}, 40, true);
  EXPECT_EQ(r.parsed.text, "invoice " + std::string(kMaxWordBytes, 'x'));
  EXPECT_EQ(ids(r.results), std::vector<std::int64_t>{invoice});
}

// The reply is written straight from the response; it must be the value's own text, byte
// for byte, whatever the response holds, and nothing where a text is not UTF-8.
TEST_F(SearchTest, TheResponseWrittenStraightIsTheValuesOwnText) {
  add(page("2026-03-10T09:00:00Z", "https://plan.example.com/", "budget review meeting"));
  const std::int64_t notes =
      add(page("2026-03-09T11:00:00Z", "https://a.example.com/", "budget notes"));
  add(file("2026-03-09T10:00:00Z", "/home/u/Documents/budget.pdf", "the budget for the year"));
  add(file("2026-03-05T10:00:00Z", "/home/u/Downloads/budget-2.pdf", "budget",
           SourceType::download));
  ASSERT_TRUE(t.store.conn().execute(
      "INSERT INTO threads(id, title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (7, 'Budget \"Q1\"', 0, 5000, '{}', '[\"budget\"]', '[]', '[\"Ed\"]', "
      "0.55)"));
  ASSERT_TRUE(
      t.store.conn().execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", notes));

  SearchResponse full = search("budget");
  ASSERT_FALSE(full.results.empty());
  ASSERT_FALSE(full.threads.empty());
  // Borrowed from a second search, since "budget" alone gives no range or kind to write.
  full.parsed = search("budget pdf from last week").parsed;  // with a time range and a kind
  // What a memory can hold: nested metadata, quotes, control characters, other scripts.
  SearchHit& first = full.results.front();
  first.event.metadata =
      Json::parse(R"({"b":[1,2.5,{"c":null}],"a":"\u00e9\u6f22\ud83d\ude00","t":true})");
  // The s after \x01 is not a hex digit, so the escape ends there and the title holds a real
  // control character, which JSON must escape.
  first.event.window_title = "tab\there \"quoted\" \\ back\x01slash";
  first.snippet = "…the <b>budget</b>\nline";
  first.thread =
      HitThread{7, "Budget \"Q1\"", at("2026-03-09T10:00:00Z"), at("2026-03-09T11:00:00Z")};
  // Makes sure that the first hit has a neighbour, which the broken copy below relies on.
  first.related.push_back(full.results.back().event);
  // Gives 0.30000000000000004, a number that shows at once if the two writers print digits
  // differently.
  first.score = 0.1 + 0.2;
  full.applied.push_back(AppliedFilter{"time", "Last week ✕"});
  full.highlight.push_back("naïve");

  const SearchResponse empty;
  for (const SearchResponse* r : std::vector<const SearchResponse*>{&full, &empty}) {
    // The text already present shows that the writer appends to it, and further down that a
    // failure restores it.
    std::string out = "x";
    ASSERT_TRUE(append_response_json(out, *r));
    EXPECT_EQ(out, "x" + to_json(*r).dump());
  }

  // A related memory whose title is not UTF-8: nothing is written.
  SearchResponse broken = full;
  // The byte 0xff occurs in no UTF-8 text. The results are written after the query, facets and
  // threads, so by then part of the reply stands in `out` and must be taken back.
  broken.results.front().related.back().window_title = std::string("bad \xff byte");
  std::string out = "x";
  EXPECT_FALSE(append_response_json(out, broken));
  EXPECT_EQ(out, "x");
}

}  // namespace
}  // namespace vellumark
