#include "core/search/synonyms.h"

#include <gtest/gtest.h>

#include "core/base/unicode.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::TestStore;

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t space = text.find(' ', pos);
    if (space == std::string::npos) space = text.size();
    if (space > pos) out.push_back(text.substr(pos, space - pos));
    pos = space + 1;
  }
  return out;
}

TEST(TermGroups, LongestPhraseFirstThenSingleTerms) {
  struct Case {
    const char* terms;
    std::vector<TermGroup> groups;
  } cases[] = {
      {"salary slip", {{"salary slip", {"salary", "payslip", "pay slip", "tankhwah", "vetan"}}}},
      {"income tax return 2023", {{"income tax return", {"tax", "itr"}}, {"2023", {}}}},
      {"bill kubernetes", {{"bill", {"invoice", "challan"}}, {"kubernetes", {}}}},
      {"wi fi", {{"wi", {}}, {"fi", {}}}},  // tokenize splits "wi-fi"; "wi fi" is no phrase
      {"unique identification authority of india card",
       {{"unique", {}},
        {"identification", {}},
        {"authority", {}},
        {"of", {}},
        {"india", {}},
        {"card", {}}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_term_groups(split(c.terms), false), c.groups) << c.terms;
  EXPECT_EQ(build_term_groups({"bill", "tax"}, true),
            (std::vector<TermGroup>{{"bill", {}}, {"tax", {}}}));
}

TEST(TermGroups, OneEditApart) {
  struct Case {
    const char* w;
    const char* t;
    bool near;
  } cases[] = {
      {"invocie", "invoice", true},   // neighbours swapped
      {"invoce", "invoice", true},    // one insertion
      {"invoicee", "invoice", true},  // one deletion
      {"invoixe", "invoice", true},   // one substitution
      {"invoice", "invoice", false},   {"inovcie", "invoice", false}, {"invoices", "invoice", true},
      {"invoicess", "invoice", false}, {"çafé", "cafe", false},       {"cafés", "café", true},
  };
  auto u32 = [](const char* s) {
    std::u32string out;
    std::string text = s;
    size_t pos = 0;
    while (pos < text.size()) {
      unsigned char b = text[pos];
      char32_t c;
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      c = len == 1 ? b : b & (0xFF >> (len + 1));
      for (int i = 1; i < len; ++i) c = (c << 6) | (text[pos + i] & 0x3F);
      out.push_back(c);
      pos += len;
    }
    return out;
  };
  for (const auto& c : cases)
    EXPECT_EQ(one_edit_apart(u32(c.w), u32(c.t)), c.near) << c.w << " ~ " << c.t;
}

void add_text(Store& store, const std::string& text) {
  Event e;
  e.source_type = SourceType::file;
  e.extracted_text = text;
  ASSERT_TRUE(store.insert_event(e));
}

TEST(Vocabulary, UnknownLongWordsGainNearIndexWords) {
  TestStore t;
  add_text(t.store, "invoice for march");
  add_text(t.store, "another invoice");
  add_text(t.store, "rental agreement");
  std::vector<TermGroup> groups = {
      {"invocie", {}}, {"rent", {}}, {"2024", {}}, {"salary slip", {}}, {"invoi", {}}};
  ASSERT_TRUE(expand_from_vocabulary(t.store, groups));
  // The index holds its words stemmed: "invoice" as "invoic".
  EXPECT_EQ(groups[0].alternatives, std::vector<std::string>{"invoic"});
  EXPECT_TRUE(groups[1].alternatives.empty());  // four letters: never widened
  EXPECT_TRUE(groups[2].alternatives.empty());  // digits
  EXPECT_TRUE(groups[3].alternatives.empty());  // a phrase
  EXPECT_TRUE(groups[4].alternatives.empty());  // the last word is probed as a prefix

  // The same five letters earlier in the query are a whole word the index does not hold.
  std::vector<TermGroup> earlier = {{"invoi", {}}, {"march", {}}};
  ASSERT_TRUE(expand_from_vocabulary(t.store, earlier));
  EXPECT_EQ(earlier[0].alternatives, std::vector<std::string>{"invoic"});
}

TEST(Vocabulary, NearWordsOrderedByDocumentCountKeepingVocabularyOrder) {
  TestStore t;
  // Words one edit from "parts": "parta" in 5 rows, "partb" and "partc" in 9, "partd" in 1.
  for (int i = 0; i < 5; ++i) add_text(t.store, "parta");
  for (int i = 0; i < 9; ++i) add_text(t.store, "partb partc");
  add_text(t.store, "partd");
  std::vector<TermGroup> groups = {{"parts", {"x"}}, {"zzz", {}}};
  ASSERT_TRUE(expand_from_vocabulary(t.store, groups));
  EXPECT_EQ(groups[0].alternatives, (std::vector<std::string>{"x", "partb", "partc", "parta"}));
}

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(decode_utf8(text, pos));
  return out;
}

std::string utf8_of(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// The near words of a word the index does not hold (none for one it does) as a look at every
// term that begins with the word's first code point finds them: the terms one edit from the
// word or from its stored form, the most documents first, equal counts in the vocabulary's
// order, at most three.
std::vector<std::string> near_words_of_whole_stretch(Store& store, const std::string& word) {
  Connection& conn = store.conn();
  if (auto held = conn.prepare("SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 LIMIT 1");
      held && held->bind(1, "\"" + word + "\"") && *held->step())
    return {};
  EXPECT_TRUE(conn.exec(
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.all_terms USING fts5vocab(main, events_fts, row);"
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.form_probe USING fts5(t, tokenize='porter "
      "unicode61 remove_diacritics 2');"
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.form_terms USING fts5vocab(temp, form_probe, row);"
      "DELETE FROM temp.form_probe;"));
  EXPECT_TRUE(conn.execute("INSERT INTO temp.form_probe(t) VALUES (?)", word));
  std::u32string stored;
  if (auto form = conn.prepare("SELECT term FROM temp.form_terms LIMIT 1"); form && *form->step())
    if (form->text(0) != word) stored = code_points_of(form->text(0));
  const std::u32string typed = code_points_of(word);
  auto stmt = conn.prepare("SELECT term, doc FROM temp.all_terms WHERE term >= ?1 AND term < ?2");
  EXPECT_TRUE(stmt && stmt->bind_all(utf8_of(typed.substr(0, 1)),
                                     utf8_of(std::u32string(1, typed[0] + 1))));
  std::vector<std::pair<std::string, std::int64_t>> kept;
  while (*stmt->step()) {
    const std::string term = stmt->text(0);
    const std::u32string t = code_points_of(term);
    if (term != word &&
        (one_edit_apart(typed, t) || (!stored.empty() && one_edit_apart(stored, t))))
      kept.emplace_back(term, stmt->int64(1));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < kept.size() && i < 3; ++i) out.push_back(kept[i].first);
  return out;
}

// The near words are looked for only where a word one edit away can be, not in every term
// that begins as the typed word does; they must be the ones that whole look finds. The
// vocabulary holds every kind of edit of a few words at every place (with letters, digits and
// letters beyond ASCII, which sort after it), words two edits away, short words that begin
// the same way, and equal document counts; the typed words include ones whose stored form
// differs, ones that begin beyond ASCII, and ones too short to be looked for by their parts.
TEST(Vocabulary, NearWordsAreThoseTheWholeStretchOfTheVocabularyGives) {
  TestStore t;
  const std::u32string letters[] = {U"a", U"m", U"z", U"0", U"7", U"\u00f8", U"\u0436", U"\u6f22"};
  const std::u32string bases[] = {U"zorblak", U"kwimtor", U"\u0436orblak"};
  std::vector<std::string> rows(5);  // as many as a word is held in at most
  int n = 0;
  // Documents holding a word: 1 to 4 in turn, often the same number; 5 for a word whose
  // second letter lies beyond ASCII, so that the words sorted last come first.
  auto add = [&](const std::u32string& word) {
    if (word == bases[0] || word == bases[1] || word == bases[2]) return;  // not held
    const int count = word.size() > 1 && word[1] > 0x7F ? 5 : 1 + n++ % 4;
    for (int r = 0; r < count; ++r) rows[static_cast<size_t>(r)] += " " + utf8_of(word);
  };
  for (const std::u32string& base : bases) {
    for (size_t at = 0; at <= base.size(); ++at) {
      for (const std::u32string& x : letters) {
        if (at < base.size()) add(base.substr(0, at) + x + base.substr(at + 1));  // substituted
        add(base.substr(0, at) + x + base.substr(at));                            // inserted
        if (at + 2 < base.size())  // two edits away: never near
          add(base.substr(0, at) + x + x + base.substr(at + 2));
      }
      if (at < base.size()) add(base.substr(0, at) + base.substr(at + 1));  // deleted
      if (at + 1 < base.size())                                             // swapped
        add(base.substr(0, at) + base.substr(at + 1, 1) + base.substr(at, 1) + base.substr(at + 2));
    }
    for (size_t len = 1; len <= 3; ++len) add(base.substr(0, len));  // short words, same start
  }
  for (const std::string& row : rows) add_text(t.store, row);

  for (const char* word : {"zorblak", "kwimtor", "zorblaks", "kwimtoring", "zorblok", "kwimtr",
                           "\u0436orblak", "\u0436orbla", "zorb\u00f8ak", "zoing", "zzzzzz"}) {
    std::vector<TermGroup> groups = {{word, {}}, {"last", {}}};
    ASSERT_TRUE(expand_from_vocabulary(t.store, groups)) << word;
    EXPECT_EQ(groups[0].alternatives, near_words_of_whole_stretch(t.store, word)) << word;
  }
}

// Only the first few words the index does not hold are widened; the rest of a long query
// keeps its words as typed.
TEST(Vocabulary, AtMostTheFirstFewUnknownWordsAreWidened) {
  TestStore t;
  add_text(t.store, "parta partb partc partd parte partf");
  std::vector<TermGroup> groups;
  for (const char* typo : {"partz", "partq", "kept", "partx", "party", "partw", "partv"})
    groups.push_back({typo, {}});
  ASSERT_TRUE(expand_from_vocabulary(t.store, groups));
  size_t widened = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].term == "kept") continue;  // four letters: never widened
    const bool expected = widened < kMaxWidenedWords;
    EXPECT_EQ(!groups[i].alternatives.empty(), expected) << groups[i].term;
    if (expected) ++widened;
  }
  EXPECT_EQ(widened, kMaxWidenedWords);
}

// A query of more than 32 distinct words keeps the 32 the fewest events hold, in query order;
// words no event holds count as the rarest, and equal counts keep the earlier word.
TEST(Terms, LongQueriesKeepTheirRarestWords) {
  TestStore t;
  // "wk" is held by k events, for k from 1 to 20.
  for (int k = 1; k <= 20; ++k)
    for (int n = 0; n < k; ++n) add_text(t.store, "w" + std::to_string(k));
  std::vector<std::string> query;
  for (int k = 20; k >= 1; --k) query.push_back("w" + std::to_string(k));
  for (int i = 0; i < 15; ++i) query.push_back("nothing" + std::to_string(i));  // held by none

  auto kept = keep_rarest_terms(t.store, query);
  ASSERT_TRUE(kept) << to_string(kept.error());
  // The 15 unknown words and the 17 rarest held ones; w20, w19 and w18 go.
  std::vector<std::string> expected(query.begin() + 3, query.end());
  EXPECT_EQ(*kept, expected);

  std::vector<std::string> short_query(query.begin(), query.begin() + kMaxQueryTerms);
  auto unchanged = keep_rarest_terms(t.store, short_query);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, short_query);
}

TEST(Highlight, TermsAlternativesAndStemsSortedOnce) {
  EXPECT_EQ(highlight_words({"invoices", "march"}, {{"invoices", {}}, {"march", {}}}),
            (std::vector<std::string>{"invoic", "invoices", "march"}));
  EXPECT_EQ(highlight_words({"bill"}, {{"bill", {"invoice", "challan"}}}),
            (std::vector<std::string>{"bill", "challan", "invoice"}));
  EXPECT_EQ(highlight_words({"tax"}, {{"tax", {"itr", "income tax return"}}}),
            (std::vector<std::string>{"income", "itr", "return", "tax"}));
}

}  // namespace
}  // namespace vellumark
