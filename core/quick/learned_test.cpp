/*
 * Checks how a typed query is folded to one form, how item names, keywords and folder names are
 * scored against it, and how past picks raise a score. Picks are counted per query prefix in
 * Learned and read back by score_item, so some expected numbers add a boost to a text score. Later
 * tests take the same counts through JSON and a store and back. Expected scores are mostly written
 * as formulas, so that the terms of the scoring rule stay visible in the cases.
 */
#include "core/quick/learned.h"

#include <gtest/gtest.h>

#include <string>

#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using Counts = std::map<std::string, std::uint32_t, std::less<>>;

QuickItem setting(std::string id, std::string name, std::vector<std::string> keywords = {}) {
  return QuickItem{id, "setting", std::move(name), std::move(keywords), "settings://" + id};
}

TEST(NormalizeQuery, SeparatorsCaseAndSpacesFoldToOneForm) {
  for (const char* text :
       {"Photo-Booth", "photo_booth", "Photo.Booth", "  Photo   Booth  ", "PHOTO\tBOOTH",
        "Photo\u2010Booth", "Photo\u2011Booth", "photo\u00A0booth", "-photo--booth."})
    EXPECT_EQ(normalize_query(text), "photo booth") << text;
  // Case folding reaches beyond ASCII, and a query of nothing but separators becomes as empty as a
  // blank one.
  EXPECT_EQ(normalize_query("\u00C9COLE"), "\u00E9cole");
  EXPECT_EQ(normalize_query(""), "");
  EXPECT_EQ(normalize_query(" -._ "), "");
}

// Scores fall from 1.0 for an equal name, through 0.9 for a prefix and 0.75 for the start of a
// later word, to 0.5 for a substring. The prefix and word-start scores lose 0.002 for each byte of
// the name beyond the query: "cal" leaves 5 of the 8 in Calendar, giving 0.89. In a query of two
// words both have to fit, so "vis xyz" scores 0.
TEST(FuzzyScore, RulesInFallingOrder) {
  struct Case {
    const char* name;
    const char* query;
    double score;
  } cases[] = {
      {"Mail", "mail", 1.0},
      {"Photo-Booth", "photo booth", 1.0},
      {"Calendar", "cal", 0.9 - 0.002 * 5},
      {"Photo Booth", "boo", 0.75 - 0.002 * 8},
      {"Activity Monitor", "mon", 0.75 - 0.002 * 13},
      {"System Information", "sys inf", 0.7},
      {"Visual Studio Code", "vis cod", 0.7},
      {"Visual Studio Code", "vis xyz", 0},
      {"System Information", "si", 0.65},  // initials
      {"iTunes Store", "ts", 0.65},        // capitals
      {"FaceTime", "ft", 0.65},
      {"\u00C9cranPartag\u00E9", "\u00E9p", 0.65},  // capitals beyond ASCII
      {"FaceTime", "fti", 0},                       // longer than the capitals
      {"System Information", "tem", 0.5},
      {"System Information", "te", 0},  // substrings need three bytes
      {"System Information", "xyz", 0},
      {"Mail", "", 0},
      {"", "mail", 0},
      {"-._", "a", 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(fuzzy_score(c.name, c.query), c.score) << c.name << " / " << c.query;
}

// With no picks recorded, the score is the text score, weighed down for keywords and lowered by
// 0.05 for settings. For "mon" the keyword "monitor" gives 0.9 - 0.002 * 4 = 0.892, times 0.85 is
// 0.7582, less 0.05 is 0.7082.
TEST(ScoreItem, NameKeywordsAndKindMakeTheScore) {
  Learned none;
  struct Case {
    QuickItem item;
    const char* query;
    std::optional<double> score;
  } cases[] = {
      {QuickItem::app("/apps/Calendar.app", "Calendar"), "cal", 0.89},
      {QuickItem::app("/apps/Calendar.app", "Calendar"), "xyz", std::nullopt},
      {QuickItem::app("/apps/Safari.app", "Safari"), "s", 0.9 - 0.002 * 5},
      // Settings panes sit a little below applications...
      {setting("sound", "Sound"), "so", 0.9 - 0.002 * 3 - 0.05},
      // ...and need two code points unless the user picked them before.
      {setting("sound", "Sound"), "s", std::nullopt},
      {setting("ecran", "\u00C9cran"), "\u00E9", std::nullopt},
      {setting("ecran", "\u00C9cran"), "\u00E9c", 0.9 - 0.002 * 3 - 0.05},  // bytes
      // A weak match stays offered, below zero.
      {setting("long", "abc" + std::string(429, 'd')), "abc", 0.9 - 0.002 * 429 - 0.05},
      // Keywords weigh 0.85 and only count from three bytes on.
      {setting("displays", "Displays", {"monitor", "resolution"}), "mon",
       (0.9 - 0.002 * 4) * 0.85 - 0.05},
      {setting("displays", "Displays", {"monitor", "resolution"}), "mo", std::nullopt},
      {setting("displays", "Displays", {"monitor"}), "disp", 0.9 - 0.002 * 4 - 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.name + " / " + c.query);
    auto hit = score_item(c.query, none, c.item);
    // A mismatch ends the test here, because the lines below dereference both optionals.
    ASSERT_EQ(hit.has_value(), c.score.has_value());
    if (!hit) continue;
    EXPECT_NEAR(hit->score, *c.score, 1e-12);
    EXPECT_EQ(hit->id, c.item.id);
    EXPECT_EQ(hit->kind, c.item.kind);
    EXPECT_EQ(hit->name, c.item.name);
    EXPECT_EQ(hit->keywords, c.item.keywords);
    EXPECT_EQ(hit->target, c.item.target);
  }
}

// The boost is (1 - 1 / (count + 1)) * share * 0.6, where share is the item's part of the picks
// under the typed prefix. One pick of "mail" leaves 1 under "m", a boost of 0.3, and 2 under the
// whole query, a boost of 0.4.
TEST(ScoreItem, PicksBoostTheItemForEveryPrefixOfTheQuery) {
  QuickItem mail = QuickItem::app("/apps/Mail.app", "Mail");
  QuickItem maps = QuickItem::app("/apps/Maps.app", "Maps");
  Learned learned;
  learned.record_pick("mail", mail.id);
  EXPECT_NEAR(score_item("m", learned, mail)->score, 0.894 + 0.3, 1e-12);
  EXPECT_NEAR(score_item("mail", learned, mail)->score, 1.0 + (1 - 1.0 / 3) * 0.6, 1e-12);
  EXPECT_NEAR(score_item("m", learned, maps)->score, 0.894, 1e-12);

  // The boost is shared out by how often each item was picked under the prefix.
  learned.record_pick("Mail", mail.id);
  learned.record_pick("maps", maps.id);
  // Under "ma" Mail now has 2 picks and Maps 1. Mail gains 2/3 * 2/3 * 0.6, about 0.267, and Maps
  // 1/2 * 1/3 * 0.6 = 0.1.
  EXPECT_NEAR(score_item("ma", learned, mail)->score, 0.9 - 0.004 + (2.0 / 3) * (2.0 / 3 * 0.6),
              1e-12);
  EXPECT_NEAR(score_item("ma", learned, maps)->score, 0.9 - 0.004 + 0.5 * (1.0 / 3 * 0.6), 1e-12);

  // A pick alone is enough to offer an item, and a settings pane for one code point.
  QuickItem sound = setting("sound", "Sound");
  learned.record_pick("zz", sound.id);
  auto hit = score_item("zz", learned, sound);
  ASSERT_TRUE(hit);
  // The name does not match "zz", so the text part is 0. The settings deduction and a boost of 0.4
  // leave 0.35.
  EXPECT_NEAR(hit->score, -0.05 + (1 - 1.0 / 3) * 0.6, 1e-12);
  EXPECT_TRUE(score_item("z", learned, sound));
}

// Each prefix gains one per pick and the whole query gains one more, so "mail" ends at 2 where
// "mai" has 1.
TEST(RecordPick, CountsEveryPrefixOfTheNormalisedQuery) {
  Learned learned;
  learned.record_pick("Mail", "A");
  EXPECT_EQ(learned.picks, (decltype(learned.picks){
                               {"m", Counts{{"A", 1}}},
                               {"ma", Counts{{"A", 1}}},
                               {"mai", Counts{{"A", 1}}},
                               {"mail", Counts{{"A", 2}}},
                           }));

  // Prefixes are code points, not bytes; separators and case are normalised away.
  Learned accented;
  accented.record_pick(" \u00C9T\u00C9 ", "B");
  EXPECT_EQ(accented.picks, (decltype(accented.picks){
                                {"\u00E9", Counts{{"B", 1}}},
                                {"\u00E9t", Counts{{"B", 1}}},
                                {"\u00E9t\u00E9", Counts{{"B", 2}}},
                            }));
  accented.record_pick("photo_booth", "P");
  accented.record_pick("Photo-Booth", "P");
  // Both spellings fold to the same key, so two picks worth 2 each add up to 4.
  EXPECT_EQ(accented.picks.at("photo booth").at("P"), 4u);

  // A query that folds to nothing has no prefixes, so not even an empty key may appear.
  Learned empty;
  empty.record_pick("  -._ ", "A");
  empty.record_pick("", "A");
  EXPECT_TRUE(empty.picks.empty());
}

TEST(RecordPick, KeepsOnlyTheFirst24CodePoints) {
  std::string query = "abcdefghijklmnopqrstuvwxyz0123";  // 30 code points
  QuickItem item = QuickItem::app("/apps/X.app", "Other");
  Learned learned;
  learned.record_pick(query, item.id);
  EXPECT_EQ(learned.picks.size(), 24u);
  // The cut query counts as the whole one and gets the extra pick. Scoring does not cut its query
  // the same way, so the 30 code points find no picks, and the name "Other" does not match them
  // either.
  EXPECT_EQ(learned.picks.at(query.substr(0, 24)).at(item.id), 2u);
  EXPECT_FALSE(score_item(query, learned, item));
  EXPECT_TRUE(score_item(query.substr(0, 24), learned, item));
}

TEST(RecordPick, PrunesRarelyPickedPrefixesPastTheLimit) {
  auto filled = [](int kept, int rare) {
    Learned learned;
    for (int i = 0; i < kept; ++i) learned.picks["kept" + std::to_string(i)] = {{"A", 3}};
    // Two ids of one pick each add up to 2: rare, though neither count alone says so.
    for (int i = 0; i < rare; ++i) learned.picks["rare" + std::to_string(i)] = {{"A", 1}, {"B", 1}};
    return learned;
  };

  // Picking "zz" adds the prefixes "z" and "zz", so 1000 + 2998 + 2 makes exactly 4000. With one
  // more rare prefix the limit is passed, and prefixes whose counts sum to 2 or less go, while a
  // sum of 3 stays.
  Learned at_limit = filled(1000, 2998);
  at_limit.record_pick("zz", "Z");  // 4000 prefixes: nothing pruned
  EXPECT_EQ(at_limit.picks.size(), 4000u);

  Learned over = filled(1000, 2999);
  over.record_pick("zz", "Z");  // 4001: the rare ones go, the fresh pick's too
  EXPECT_EQ(over.picks.size(), 1000u);
  for (const auto& [prefix, counts] : over.picks) EXPECT_TRUE(prefix.starts_with("kept"));
}

TEST(Learned, SerialisesCompactlyAndReadsItBack) {
  Learned learned;
  learned.record_pick("ma", "/apps/Mail.app");
  learned.record_pick("m", "B");
  // Under "m" the first item has 1, from the pick of "ma", while B has 2 because "m" was its whole
  // query.
  EXPECT_EQ(learned.serialize(),
            R"({"picks":{"m":{"/apps/Mail.app":1,"B":2},"ma":{"/apps/Mail.app":2}}})");
  EXPECT_EQ(Learned::deserialize(learned.serialize()).picks, learned.picks);
  EXPECT_EQ(Learned().serialize(), R"({"picks":{}})");

  // Unknown keys beside "picks" are ignored, and the largest 32-bit count still reads back
  // unchanged.
  auto other_keys = Learned::deserialize(R"({"version":2,"picks":{"m":{"A":4294967295}}})");
  EXPECT_EQ(other_keys.picks.at("m").at("A"), 4294967295u);
}

// One bad count discards the whole value: the last case loses the good "m" along with the bad "n".
// Counts must be whole numbers that fit 32 bits, and 4294967296 is one too many.
TEST(Learned, MalformedStoredValuesGiveEmptyPicks) {
  for (const char* text : {
           "",
           "not json",
           "[]",
           "{}",
           R"({"picks":[]})",
           R"({"picks":null})",
           R"({"picks":{"m":1}})",
           R"({"picks":{"m":{"A":-1}}})",
           R"({"picks":{"m":{"A":1.5}}})",
           R"({"picks":{"m":{"A":"1"}}})",
           R"({"picks":{"m":{"A":4294967296}}})",
           R"({"picks":{"m":{"A":1},"n":{"B":true}}})",
       })
    EXPECT_TRUE(Learned::deserialize(text).picks.empty()) << text;
}

TEST(Learned, SaveWritesTheKeyAndReportsTheStoresFailure) {
  testing::TestStore t;
  Learned learned;
  learned.record_pick("mail", "/apps/Mail.app");
  ASSERT_TRUE(save_learned(t.store, learned));
  // The outer check is for a failed read and the inner one for a missing key, so both come before
  // the double dereference.
  auto stored = t.store.kv_get("quick_learned");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(*stored);
  EXPECT_EQ(**stored, learned.serialize());
  EXPECT_EQ(Learned::deserialize(**stored).picks, learned.picks);

  // Without its table the write must fail, and that failure has to reach the caller with the
  // prefix that says what was being saved.
  ASSERT_TRUE(t.store.conn().exec("DROP TABLE kv"));
  auto failed = save_learned(t.store, learned);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(to_string(failed.error()).starts_with("could not save learned picks: "))
      << to_string(failed.error());
}

// Compares the text itself, so that a changed field order fails the test as well as a changed
// value.
TEST(TopHit, JsonKeepsTheFieldOrder) {
  TopHit hit{"/apps/Mail.app", "app", "Mail", {"post", "email"}, "/apps/Mail.app", 0.5};
  EXPECT_EQ(dump_compact(to_json(hit)),
            R"({"id":"/apps/Mail.app","kind":"app","name":"Mail","keywords":["post","email"],)"
            R"("target":"/apps/Mail.app","score":0.5})");
}

// A folder equal to the joined query scores 1.0, one that starts with it 0.8, and one with a later
// word that fits 0.6. "inv tax" does not start "Tax Invoices", yet "inv" starts its second word,
// which gives 0.6. A name that fits in none of these ways still gets 0.4.
TEST(ScoreFolder, ExactThenPrefixThenWordPrefix) {
  struct Case {
    const char* name;
    const char* joined;
    const char* longest;
    double score;
  } cases[] = {
      {"Invoices", "invoices", "invoices", 1.0},
      {"Tax Invoices", "tax invoices", "invoices", 1.0},
      {"Invoices 2024", "invoices", "invoices", 0.8},
      {"Tax Invoices", "invoices", "invoices", 0.6},
      {"Project-2024", "2024", "2024", 0.6},  // digit words count
      {"Tax Invoices", "inv tax", "inv", 0.6},
      {"Misc", "invoices", "invoices", 0.4},
      {"\u00C9COLE", "\u00E9cole", "\u00E9cole", 1.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(score_folder(c.name, c.joined, c.longest), c.score) << c.name;
}

}  // namespace
}  // namespace vellumark
