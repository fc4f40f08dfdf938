#include "core/text/snippet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumark {
namespace {

using S = SourceType;
using Words = std::vector<std::string>;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// 300 bytes with a space every few bytes; its own words never match the queries below.
const std::string kFiller = repeat("lorem ipsum ", 25);

Event with_text(std::optional<std::string> text, S source = S::file) {
  Event e;
  e.source_type = source;
  e.file_path = "/docs/report.txt";
  e.extracted_text = std::move(text);
  return e;
}

std::optional<std::string> snippet(const std::string& text, const Words& words) {
  return make_snippet(with_text(text), words);
}

TEST(Snippet, OnlyTextOfFilesDocumentsCopiesAndNotes) {
  const std::string long_text = kFiller + "kubernetes";
  for (S source : {S::file, S::screenshot, S::download, S::document, S::clipboard, S::note})
    EXPECT_TRUE(make_snippet(with_text(long_text, source), Words{"kubernetes"}))
        << to_string(source);
  for (S source : {S::browser, S::application, S::system})
    EXPECT_FALSE(make_snippet(with_text(long_text, source), Words{"kubernetes"}))
        << to_string(source);
  EXPECT_FALSE(make_snippet(with_text(std::nullopt), Words{"kubernetes"}));
  EXPECT_FALSE(make_snippet(with_text(" \n\t\u3000 "), Words{"kubernetes"}));
}

TEST(Snippet, ShortCopiedTextWithoutAPictureGetsNone) {
  // Characters, not bytes: 90 two-byte letters are still short.
  EXPECT_FALSE(make_snippet(with_text(repeat("\u00e9", 90), S::clipboard), Words{}));
  EXPECT_EQ(make_snippet(with_text(repeat("\u00e9", 91), S::clipboard), Words{}),
            repeat("\u00e9", 91));
  Event picture = with_text("hi there", S::clipboard);
  picture.screenshot_reference = "/clips/1.png";
  EXPECT_EQ(make_snippet(picture, Words{}), "hi there");
}

TEST(Snippet, WindowStartsAtAWordBeforeTheHitAndEndsAtASpace) {
  // The only hit at byte 100 of 150: the start moves from 60 to after the space at 62.
  const std::string text =
      "The quarterly review covered hiring plans, the office move and budget notes for the next "
      "spring. So kubernetes upgrade was approved by the whole team.";
  ASSERT_EQ(text.size(), 150u);
  ASSERT_EQ(text.find("kubernetes"), 100u);
  EXPECT_EQ(snippet(text, {"Kubernetes"}),
            "\u2026budget notes for the next spring. So kubernetes upgrade was approved by the "
            "whole team.");

  // Cut at both ends: 40 bytes back, on to the next space; 200 bytes on, back to a space.
  EXPECT_EQ(snippet(kFiller + "kubernetes " + kFiller, {"kubernetes"}),
            "\u2026" + repeat("lorem ipsum ", 3) + "kubernetes " + repeat("lorem ipsum ", 12) +
                "lorem\u2026");

  // A hit in the first 40 bytes starts at 0 without an ellipsis.
  auto early = snippet("Quick kubernetes note " + kFiller, {"kubernetes"});
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->starts_with("Quick kubernetes note lorem")) << *early;
  EXPECT_TRUE(early->ends_with("\u2026"));
}

TEST(Snippet, TheWindowWithTheMostDifferentWordsWins) {
  const std::string twice = kFiller + "invoice invoice " + kFiller + "invoices report " + kFiller;
  // "invoice" joins the group of "invoices": the first window holds one group twice, the
  // second both groups.
  auto both = snippet(twice, {"invoices", "invoice", "report"});
  ASSERT_TRUE(both);
  EXPECT_NE(both->find("invoices report"), std::string::npos) << *both;
  EXPECT_EQ(both->find("invoice invoice"), std::string::npos) << *both;
  // One group only: every window counts one and the first hit keeps the role of best.
  auto one = snippet(twice, {"invoice", "invoices"});
  ASSERT_TRUE(one);
  EXPECT_NE(one->find("invoice invoice"), std::string::npos) << *one;

  // "inv" is more than 4 bytes shorter than "invoices": two groups, so the window holding
  // "invoices" (where both match) beats the earlier "inventory".
  auto apart =
      snippet(kFiller + "inventory " + kFiller + "invoices " + kFiller, {"invoices", "inv"});
  ASSERT_TRUE(apart);
  EXPECT_NE(apart->find("invoices"), std::string::npos) << *apart;
  EXPECT_EQ(apart->find("inventory"), std::string::npos) << *apart;
}

TEST(Snippet, HitsStartWordsAndMatchAsciiCaseOnly) {
  struct Case {
    std::string word;
    std::string query;
    bool hit;  // a hit cuts the snippet around it, with a leading ellipsis
  } cases[] = {
      {"bookkeeping", "keep", false},      {"well-known", "known", true},
      {"l'amour", "amour", true},          {"KUBERNETES", "Kubernetes", true},
      {"\u00c9mile", "\u00c9mile", false},  // the query lower-cases É, the text keeps it
      {"\u00e9mile", "\u00c9mile", true},
  };
  for (const auto& c : cases) {
    auto got = snippet(kFiller + c.word + " " + kFiller, {c.query});
    ASSERT_TRUE(got) << c.word;
    EXPECT_EQ(got->starts_with("\u2026"), c.hit) << c.word << ": " << *got;
    EXPECT_EQ(got->find(c.word) != std::string::npos, c.hit) << c.word;
  }
}

TEST(Snippet, WithoutTermsOrHitsTheTextStartsTheSnippet) {
  const std::string head = repeat("lorem ipsum ", 16) + "lorem\u2026";
  for (const Words& words : {Words{}, Words{"a", "b"}, Words{"absent"}})
    EXPECT_EQ(snippet(kFiller, words), head);
  EXPECT_EQ(snippet("alpha\t\tbeta\n\u3000gamma  ", {}), "alpha beta gamma");
  // No space to cut at: 200 bytes, moved back to the start of a three-byte character.
  EXPECT_EQ(snippet(repeat("\u20ac", 100), {}), repeat("\u20ac", 66) + "\u2026");
}

TEST(Snippet, CutsFallOnCharacterBoundaries) {
  // The hit is at byte 124; 40 bytes back falls inside a two-byte letter and no space follows.
  auto got = snippet("ab " + repeat("\u00e9", 60) + "-target", {"target"});
  EXPECT_EQ(got, "\u2026" + repeat("\u00e9", 20) + "-target");
}

}  // namespace
}  // namespace vellumark
