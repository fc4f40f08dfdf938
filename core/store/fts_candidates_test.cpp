#include "core/store/fts_candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/store/store_reads_test.h"

namespace vellumark {
namespace {

using testing::file_event;
using ::testing::IsEmpty;
using testing::make_event;
using testing::page_visit;
using testing::kNine;
using testing::QueriesTest;
using testing::all_matches_filtered;

TEST_F(QueriesTest, FullTextCandidatesAreBestFirstWithinTheFilter) {
  std::int64_t title_hit = insert(page_visit(kNine, "https://a.test/", "Invoice for March"));
  Event text_only = page_visit(kNine, "https://a.test/other", "Receipt");
  text_only.extracted_text = "the invoice is attached";
  std::int64_t text_hit = insert(text_only);
  std::int64_t file_hit = insert(file_event(kNine, EventType::opened, "/Users/me/invoice.pdf"));
  insert(page_visit(kNine, "https://a.test/none", "Unrelated"));

  auto all = fts_candidates(store(), "\"invoice\"", {});
  ASSERT_TRUE(all) << to_string(all.error());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_GT((*all)[0].score, (*all)[2].score);
  std::vector<std::int64_t> found;
  for (const auto& c : *all) found.push_back(c.id);
  EXPECT_THAT(found, ::testing::UnorderedElementsAre(title_hit, text_hit, file_hit));
  EXPECT_EQ(found.back(), text_hit);  // the text column weighs least
  for (const auto& c : *all) EXPECT_EQ(c.is_file, c.id == file_hit);

  auto files = fts_candidates(store(), "\"invoice\"", EventFilter{.sources = {SourceType::file}});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, file_hit);

  auto blank = fts_candidates(store(), " \t ", {});
  ASSERT_TRUE(blank);
  EXPECT_THAT(*blank, IsEmpty());
  EXPECT_FALSE(fts_candidates(store(), "\"unclosed", {}));
}

// More matches than the first pass looks at: the few that pass a filter, all ranked below
// rows it excludes, must still be found, and a wide filter gives the plain top 200.
TEST_F(QueriesTest, FullTextCandidatesFindFilteredRowsBeyondTheBestMatches) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  for (int i = 0; i < 1200; ++i)
    insert(page_visit(kNine, "https://a.test/" + std::to_string(i), "alpha alpha"));
  std::vector<std::int64_t> files;
  for (int i = 0; i < 5; ++i) {
    Event e = file_event(kNine, EventType::opened, "/docs/f" + std::to_string(i) + ".txt");
    e.extracted_text = "alpha " + std::string(200, 'x') + " and a long text that weakens the match";
    files.push_back(insert(e));
  }
  ASSERT_TRUE(tx->commit());

  auto filtered = fts_candidates(store(), "\"alpha\"", EventFilter{.sources = {SourceType::file}});
  ASSERT_TRUE(filtered) << to_string(filtered.error());
  std::vector<std::int64_t> found;
  for (const auto& c : *filtered) found.push_back(c.id);
  EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(files));

  auto wide = fts_candidates(store(), "\"alpha\"", {});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->size(), 200u);
  for (const auto& c : *wide) EXPECT_FALSE(c.is_file);  // the best rows are the pages
}

// The bounds of the full-text candidates (the id window of a time range, the best matches
// checked first, more only while too few pass) keep exactly the unbounded answer. Events are
// stored out of time order (an import of older history after newer events), so a time range
// is not a plain stretch of ids, and the filters pass few, many or none of the matches.
TEST_F(QueriesTest, BoundedFullTextCandidatesEqualTheUnboundedAnswer) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  std::mt19937 rng(4);
  for (int i = 0; i < 2600; ++i) {
    // Every event a different text length, so that scores do not tie.
    const std::string text = "alpha " + std::string(static_cast<size_t>(i % 997) + 1, 'x');
    const DateTime when = kNine + std::chrono::minutes(static_cast<int>(rng() % (60 * 24 * 30)));
    Event e;
    switch (i % 5) {
      case 0:
        e = file_event(when, EventType::opened, "/docs/a" + std::to_string(i) + ".pdf");
        break;
      case 1:
        e = make_event(SourceType::download, EventType::downloaded, when);
        e.file_path = "/dl/b" + std::to_string(i) + ".txt";
        if (i % 3 == 0) e.metadata = Json{{"source_url", "https://MAIL.google.com/x"}};
        break;
      case 2:
        e = page_visit(when, i % 7 == 0 ? "https://mail.google.com/m" : "https://a.test/p");
        break;
      default:
        e = make_event(SourceType::screenshot, EventType::captured, when);
    }
    e.extracted_text = text;
    insert(e);
  }
  ASSERT_TRUE(tx->commit());

  const DateTime day = kNine + std::chrono::hours(24 * 10);
  struct Case {
    const char* name;
    EventFilter filter;
  } cases[] = {
      {"none", {}},
      {"a day", EventFilter{.time_range = TimeWindow{day, day + std::chrono::hours(24)}}},
      {"a week of files",
       EventFilter{.sources = {SourceType::file},
                   .time_range = TimeWindow{day, day + std::chrono::hours(24 * 7)}}},
      {"nothing in the range",
       EventFilter{.time_range = TimeWindow{kNine - std::chrono::hours(48), kNine}}},
      {"web mail, by host or by the page a download came from",
       EventFilter{.domains = {"mail.google.com"}}},
      {"one extension", EventFilter{.file_exts = {"txt"}}},
      {"no such source", EventFilter{.sources = {SourceType::note}}},
  };
  for (const auto& c : cases) {
    auto expected = all_matches_filtered(store(), "\"alpha\"", c.filter);
    auto got = fts_candidates(store(), "\"alpha\"", c.filter);
    ASSERT_TRUE(got) << c.name << ": " << to_string(got.error());
    ASSERT_EQ(got->size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*got)[i].id, expected[i].id) << c.name << " at " << i;
      EXPECT_EQ((*got)[i].score, expected[i].score) << c.name << " at " << i;
      EXPECT_EQ((*got)[i].is_file, expected[i].is_file) << c.name << " at " << i;
    }
  }

  // One check shared by several expressions gives what separate checks give.
  EventFilter mail{.domains = {"mail.google.com"}};
  FilterCheck shared(store(), mail);
  for (const char* expression : {"\"alpha\"", "\"alpha\" OR \"beta\"", "\"alpha\"*"}) {
    auto alone = fts_candidates(store(), expression, mail);
    auto together = fts_candidates(store(), expression, shared);
    ASSERT_TRUE(alone && together);
    ASSERT_EQ(alone->size(), together->size()) << expression;
    for (size_t i = 0; i < alone->size(); ++i) EXPECT_EQ((*alone)[i].id, (*together)[i].id);
  }
}

// A word being typed ("tra") matches a large share of a memory, and the best of its matches
// are found reading the lengths of only some of them. The answer must still be the unbounded
// one: rows of every length with their hits early or late in a column (a late hit proves a
// long row, an early one proves little), hits in heavier columns, many rows that tie exactly
// (the same text, so equal scores ordered by id), rows rewritten and deleted after they were
// indexed, and filters that pass most, few or none of the best matches.
TEST_F(QueriesTest, PrefixCandidatesEqualTheUnboundedAnswer) {
  const char* const hits[] = {"tra", "trace", "train", "travel", "trap"};
  const char* const others[] = {"zulu", "yankee", "xray", "whisky", "victor"};
  std::mt19937 rng(9);
  auto words = [&](int n, int hit_every) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += (hit_every > 0 && rng() % static_cast<unsigned>(hit_every) == 0)
                 ? hits[rng() % std::size(hits)]
                 : others[rng() % std::size(others)];
    }
    return out;
  };
  {
    auto tx = Transaction::begin(store().conn());
    ASSERT_TRUE(tx);
    for (int i = 0; i < 3000; ++i) {
      const DateTime when = kNine + std::chrono::minutes(i);
      Event e;
      switch (i % 4) {
        case 0:
          e = file_event(when, EventType::opened,
                         "/docs/" + words(1, 3) + std::to_string(i) + ".txt");
          break;
        case 1:
          e = page_visit(when, i % 8 == 1 ? "https://mail.google.com/m" : "https://a.test/p",
                         words(1 + static_cast<int>(rng() % 4), 4));
          break;
        default:
          e = make_event(SourceType::screenshot, EventType::captured, when);
      }
      const int kind = static_cast<int>(rng() % 6);
      if (kind == 0)
        e.extracted_text = "trace and travel";  // the same text, the same score, often
      else if (kind == 1)                       // one hit at the very end of a long text
        e.extracted_text = words(static_cast<int>(rng() % 300) + 20, 0) + " trap";
      else if (kind == 2)  // one hit at the start of a long text
        e.extracted_text = "train " + words(static_cast<int>(rng() % 300) + 20, 0);
      else
        e.extracted_text = words(static_cast<int>(rng() % 120), 1 + static_cast<int>(rng() % 9));
      insert(e);
    }
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(store().conn().exec(
      "UPDATE events SET text = 'tra tra tra ' || coalesce(text, '') WHERE id % 37 = 0; "
      "UPDATE events SET text = 'zulu' WHERE id % 41 = 0; "
      "DELETE FROM events WHERE id % 43 = 0;"));

  struct Case {
    const char* name;
    EventFilter filter;
  } cases[] = {
      {"none", {}},
      {"files, whose best matches rank low", EventFilter{.sources = {SourceType::file}}},
      {"web mail", EventFilter{.domains = {"mail.google.com"}}},
      {"no such source", EventFilter{.sources = {SourceType::note}}},
  };
  for (const char* expression : {"\"tra\"*", "\"train\"", "\"trav\"*"}) {
    for (const auto& c : cases) {
      const std::string name = std::string(expression) + ", " + c.name;
      auto expected = all_matches_filtered(store(), expression, c.filter);
      auto got = fts_candidates(store(), expression, c.filter);
      ASSERT_TRUE(got) << name << ": " << to_string(got.error());
      ASSERT_EQ(got->size(), expected.size()) << name;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ((*got)[i].id, expected[i].id) << name << " at " << i;
        ASSERT_EQ((*got)[i].score, expected[i].score) << name << " at " << i;
        ASSERT_EQ((*got)[i].is_file, expected[i].is_file) << name << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vellumark
