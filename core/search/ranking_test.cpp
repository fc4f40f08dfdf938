/*
 * Checks rank_hits against a test store. A test adds events with scores set by hand, ranks them at
 * a fixed time and compares the order of ids, so the outcome follows from the ranking rules and
 * not from a real search. Events must be added before rank() is called; the fixture is built anew
 * for each test, so nothing carries over.
 */
#include "core/search/ranking.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;

const DateTime kNow = at("2026-03-11T10:00:00Z");

class RankingTest : public ::testing::Test {
 protected:
  testing::TestStore t;
  CandidateSet candidates;

  // Stores the event and makes it a keyword candidate under the id the store gave it. `exact` also
  // lists it as matching every query word.
  std::int64_t add(Event e, double score, bool exact = false) {
    auto id = t.store.insert_event(e);
    EXPECT_TRUE(id);
    candidates.scores[*id] = CandidateScore{score, true, false};
    if (exact) candidates.all_terms_ids.insert(*id);
    return *id;
  }

  // Ranks with an empty filter. A failure is recorded and gives an empty result, so the order
  // check after it fails too instead of reading a missing value.
  RankedHits rank(const std::vector<std::string>& terms, const SearchOptions& options = {},
                  const std::vector<QueryKind>& kinds = {}) {
    auto r = rank_hits(t.store, candidates, terms, EventFilter{}, kinds, kNow, options);
    EXPECT_TRUE(r) << to_string(r.error());
    return r ? std::move(*r) : RankedHits{};
  }

  static std::vector<std::int64_t> ids(const RankedHits& r) {
    std::vector<std::int64_t> out;
    for (const Hit& h : r.hits) out.push_back(h.event.id);
    return out;
  }
};

Event file_at(const char* when, std::string path, SourceType source = SourceType::file,
              std::string text = {}) {
  Event e = testing::file_event(at(when), EventType::modified, std::move(path));
  // Replaces the builder's source type, so downloads and screenshots can be made from the same
  // path-based event.
  e.source_type = source;
  if (!text.empty()) e.extracted_text = std::move(text);
  return e;
}

TEST_F(RankingTest, NewestVersionOfADocumentIsLifted) {
  std::int64_t draft = add(file_at("2026-03-01T09:00:00Z", "/d/report-draft.pdf"), 1.0);
  std::int64_t final_v2 = add(file_at("2026-03-05T09:00:00Z", "/d/report_final_v2.pdf"), 0.7);
  RankedHits r = rank({"report"});
  EXPECT_EQ(ids(r), (std::vector<std::int64_t>{final_v2, draft}));
  // Both names reduce to "report pdf", and 0.7 is at least 0.6 of the best score, so the newer
  // file moves to 1.001 times the draft's score, bonus included.
  EXPECT_NEAR(r.hits.front().score, 1.001 + 0.00005, 1e-4);
}

TEST_F(RankingTest, VersionLiftNeedsAClosingScoreAndAVersionName) {
  std::int64_t draft = add(file_at("2026-03-01T09:00:00Z", "/d/report-draft.pdf"), 1.0);
  // Below 0.6 of the draft's 1.0, so it is not lifted although the names match.
  std::int64_t final_v2 = add(file_at("2026-03-05T09:00:00Z", "/d/report_final_v2.pdf"), 0.55);
  std::int64_t img1 = add(file_at("2026-03-01T09:00:00Z", "/p/IMG_2041.jpg"), 0.5);
  // 0.4 is more than 0.6 x 0.5, so the score would allow a lift; it is the lack of a version name
  // that keeps this newer picture second.
  std::int64_t img2 = add(file_at("2026-03-06T09:00:00Z", "/p/IMG_2044.jpg"), 0.4);
  RankedHits r = rank({"report"});
  EXPECT_EQ(ids(r), (std::vector<std::int64_t>{draft, final_v2, img1, img2}));
}

TEST_F(RankingTest, BoostsForDocumentKindsDownloadsAndPictures) {
  std::int64_t plain = add(file_at("2026-03-10T09:00:00Z", "/d/notes.txt"), 1.0);
  std::int64_t shot =
      add(file_at("2026-03-10T09:00:00Z", "/s/shot.png", SourceType::screenshot), 0.8);
  std::int64_t heic = add(file_at("2026-03-10T09:00:00Z", "/p/beach.heic"), 0.7);
  std::int64_t svg = add(file_at("2026-03-10T09:00:00Z", "/p/beach.svg"), 0.9);
  RankedHits r = rank({"photos", "beach"});
  // "photos" makes this a picture query: the screenshot gets 0.8 x 1.5 = 1.2 and the heic 0.7 x
  // 1.5 = 1.05, which pass the text file at 1.0. The svg is not a listed picture type and stays at
  // 0.9.
  EXPECT_EQ(ids(r), (std::vector<std::int64_t>{shot, heic, plain, svg}));
  EXPECT_NEAR(r.hits[0].score, 0.8 * 1.5, 1e-3);
}

TEST_F(RankingTest, LegacyPrefersScreenshotsAtEqualScores) {
  std::int64_t web =
      add(testing::page_visit(at("2026-03-10T09:00:00Z"), "https://a.example.com/", "x"), 0.5);
  std::int64_t shot = add(file_at("2026-03-10T09:00:00Z", "/s/a.png", SourceType::screenshot), 0.5);
  RankedHits r = rank({"x"}, {.legacy = true});
  // The page was added first, so a tie would leave it in front. The flat legacy bonus decides:
  // about 0.5039 for the screenshot against 0.5019.
  EXPECT_EQ(ids(r), (std::vector<std::int64_t>{shot, web}));
  EXPECT_FALSE(r.exact);
}

TEST_F(RankingTest, ExactMatchesFirstUnlessTurnedOff) {
  std::int64_t loose = add(file_at("2026-03-10T09:00:00Z", "/d/a.txt"), 0.9);
  std::int64_t exact = add(file_at("2026-03-10T09:00:00Z", "/d/b.txt"), 0.3, true);
  // Matching every word outranks score: 0.3 comes before 0.9.
  EXPECT_EQ(ids(rank({"tax", "form"})), (std::vector<std::int64_t>{exact, loose}));
  EXPECT_TRUE(rank({"tax", "form"}).exact);
  RankedHits off = rank({"tax", "form"}, {.no_exact_first = true});
  EXPECT_EQ(ids(off), (std::vector<std::int64_t>{loose, exact}));
  // Stays false although one candidate matched every word, because the whole step is skipped.
  EXPECT_FALSE(off.exact);
}

TEST_F(RankingTest, DuplicatesAndCodeKind) {
  std::int64_t first =
      add(testing::page_visit(at("2026-03-10T09:00:00Z"), "https://a.example.com/p", "p"), 0.9);
  add(testing::page_visit(at("2026-03-10T10:00:00Z"), "https://a.example.com/p", "p"), 0.5);
  std::int64_t code = add(file_at("2026-03-10T09:00:00Z", "/src/main.rs"), 0.1);
  // The second visit has the same url and is dropped although it is newer: the higher score
  // decides which copy stays.
  EXPECT_EQ(ids(rank({"p"})), (std::vector<std::int64_t>{first, code}));
  // The code kind removes other events altogether, however well they scored.
  EXPECT_EQ(ids(rank({"p"}, {}, {QueryKind::Code})), std::vector<std::int64_t>{code});

  Event clip =
      testing::make_event(SourceType::clipboard, EventType::copied, at("2026-03-10T09:00:00Z"));
  clip.application_key = "com.example.notes";
  clip.window_title = "Draft";
  // With no url, file path or screenshot, the key falls back to application and title.
  EXPECT_EQ(event_dedup_key(clip), "com.example.notes|Draft");
}

}  // namespace
}  // namespace vellumark
