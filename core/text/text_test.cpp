/*
 * Checks the text functions mostly with tables of inputs and expected results, where the loop
 * prints the input of a failing row. Many rows sit on boundaries: empty text, byte counts against
 * character counts, letter case, and non-ASCII digits or spaces. One test also bounds the work
 * that project_from_title reports on a title full of dashes, and the event tests build small Event
 * values with just the fields they need.
 */
#include "core/text/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/work_meter.h"
#include "core/store/event.h"

namespace vellumark {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The row of spaces, tab and no-break space fixes that trimming is not limited to ASCII
// whitespace, and "Just a title" that a title without separators comes back unchanged.
TEST(CleanTitle, RemovesOnlyATrailingApplicationName) {
  struct Case {
    const char* title;
    const char* expected;
  } cases[] = {
      {"Inbox (3) \u2014 Google Chrome", "Inbox (3)"},
      {"notes.md \u2014 Visual Studio Code", "notes.md"},
      // Equal to a name ignoring ASCII case.
      {"Edge cases - edge", "Edge cases"},
      // Neither equal ignoring case nor ending with a name exactly.
      {"  Tax | my google chrome  ", "Tax | my google chrome"},
      // Ends with a name exactly.
      {"Plan | Work - Chrome", "Plan | Work"},
      {"Report - Q3 - Google Chrome", "Report - Q3"},
      // " — " is tried first, so the " - " inside the page name stays.
      {"Fix - the build \u2014 Mozilla Firefox", "Fix - the build"},
      {"Weekly review \u2013 Preview", "Weekly review"},
      // Only the last occurrence of a separator counts.
      {"Safari - notes - draft", "Safari - notes - draft"},
      {"", ""},
      {" \t\u00a0 ", ""},
      {"Just a title", "Just a title"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.title), c.expected) << c.title;
}

// "CEO's" splits at the apostrophe and its one-byte "s" is dropped. "Q3" stays without
// `keep_digits` because it holds a letter, while "2024" needs the flag.
TEST(Tokenize, KeepsLowerCaseWordsOfTwoBytesWithoutStopWords) {
  struct Case {
    const char* text;
    bool keep_digits;
    std::vector<std::string> expected;
  } cases[] = {
      {"The CEO's 2 Q3 reports, 2024!", false, {"ceo", "q3", "reports"}},
      {"The CEO's 2 Q3 reports, 2024!", true, {"ceo", "q3", "reports", "2024"}},
      {"\u00c9", false, {"\u00e9"}},  // one two-byte letter is a word
      {"x", false, {}},
      {"", false, {}},
      {"Résumé_draft—FINAL", false, {"résumé", "draft", "final"}},
      {"budget budget BUDGET", false, {"budget", "budget", "budget"}},
      // Arabic-Indic digits are numeric but not ASCII digits, so they stay.
      {"\u0661\u0662 42", false, {"\u0661\u0662"}},
      {"Search results on Google", false, {}},
      {"東京 tower", false, {"東京", "tower"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tokenize(c.text, c.keep_digits), c.expected) << c.text << " " << c.keep_digits;
}

// A rule applies when the word is more than three bytes longer than the suffix. "uses" has four
// bytes, one too few for "s" and two too few for "es", so it stays.
TEST(Stem, StripsOneSuffixKeepingAtLeastFourBytes) {
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {"invoices", "invoic"}, {"companies", "company"},
      {"meeting", "meet"},    {"class", "class"},
      {"bed", "bed"},         {"uses", "uses"},
      {"is", "is"},           {"ss", "ss"},
      {"passes", "pass"},     {"reports", "report"},
      {"walked", "walk"},     {"ties", "ties"},
      {"things", "thing"},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stem(c.word), c.expected) << c.word;
}

TEST(Capitalize, UpperCasesTheFirstCharacterOnly) {
  EXPECT_EQ(capitalize("alpha beta"), "Alpha beta");
  EXPECT_EQ(capitalize("\u00e9mile"), "\u00c9mile");
  EXPECT_EQ(capitalize("\u00dfe"), "SSe");  // full mapping: one character becomes two
  EXPECT_EQ(capitalize("9lives"), "9lives");
  EXPECT_EQ(capitalize(""), "");
}

// In the first row the quote is removed before the count, which leaves three characters, just
// enough for the asterisk. The empty word still gives a pair of quotes and no asterisk.
TEST(FtsTerm, QuotesTheWordAndAddsPrefixWhenAsked) {
  struct Case {
    const char* word;
    bool prefix_if_long;
    bool force_prefix;
    const char* expected;
  } cases[] = {
      {"ab\"c", true, false, "\"abc\"*"},
      {"ab", true, false, "\"ab\""},
      {"", true, false, "\"\""},
      {"ab", false, true, "\"ab\"*"},
      {"invoice", false, false, "\"invoice\""},
      // Characters, not bytes: two accented letters are not long.
      {"\u00e9\u00e9", true, false, "\"\u00e9\u00e9\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fts_term(c.word, c.prefix_if_long, c.force_prefix), c.expected) << c.word;
}

TEST(EmbedInput, CollapsesWhitespaceAndKeepsAThousandCharacters) {
  EXPECT_EQ(embed_input("  one\t\ttwo\n\u00a0three  "), "one two three");
  EXPECT_EQ(embed_input(" \n "), "");
  std::string accented;
  for (int i = 0; i < 1500; ++i) accented += "\u00e9";
  std::string cut = embed_input(accented);
  // One thousand two-byte letters: a limit in bytes would have left 1000.
  EXPECT_EQ(cut.size(), 2000u);
}

// Titles of the same shape give different answers by key: the JetBrains key takes the first part,
// so "main.py" at the end does not matter, while the VSCode key takes the last part and refuses
// "app.py".
TEST(ProjectFromTitle, NamesTheProjectAnEditorShows) {
  struct Case {
    const char* key;
    const char* title;
    std::optional<std::string> expected;
  } cases[] = {
      {"com.jetbrains.pycharm", "billing \u2013 src/app.py", "billing"},
      {"com.microsoft.VSCode", "app.py \u2014 billing \u2014 Visual Studio Code", "billing"},
      {"com.microsoft.VSCode", "billing \u2014 app.py", std::nullopt},
      {"com.jetbrains.intellij", "[billing] \u2014 main.py", "billing"},
      {"zed", "notes \u2014 my.project.name", "my.project.name"},  // over 11 bytes
      {"zed", "notes \u2014 my app.py", "my app.py"},              // has a space
      {"zed", "notes \u2014 setup.cfg", "setup.cfg"},              // not a code extension
      {"zed", "notes - README.md", "README.md"},
      {"zed", "notes - main.PY", "main.PY"},  // extensions compare case-sensitively
      {"zed", "single part", std::nullopt},
      {"zed", " - billing - ", std::nullopt},  // one part after dropping empty ones
      {"zed", "notes - []", std::nullopt},
      {"zed", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(project_from_title(c.key, c.title), c.expected) << c.key << " | " << c.title;
}

// A megabyte of dashes costs a pass or two over the title, not one move of the rest of it per
// dash.
TEST(ProjectFromTitle, WorkGrowsWithTheTitleNotWithItsDashes) {
  std::string title;
  while (title.size() < 1'000'000) title += "a \u2014 b \u2013 ";
  title += "billing";
  WorkMeter meter;
  EXPECT_EQ(project_from_title("zed", title), "billing");
  // Each 12-byte repeat shrinks to 10 and then 8 bytes. replace_all reports bytes in plus bytes
  // out, so its two passes cost 22 and 18 per repeat, about 3.3 times the title, which leaves room
  // below 5.
  EXPECT_LT(meter.units(), 5 * title.size());
}

Event page(std::string url) {
  Event e;
  e.source_type = SourceType::browser;
  e.url = std::move(url);
  return e;
}

// An empty "q" is a search with an empty value, which differs from a URL without the parameter.
// The rows also cover plus signs and percent escapes, an upper-case host and two "q" values, of
// which the first counts.
TEST(SearchQuery, ReadsTheWordsOfKnownSearchServices) {
  struct Case {
    const char* url;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://www.google.com/search?hl=en&q=red+shoes", "red shoes"},
      {"https://www.google.co.uk/search?q=caf%C3%A9%20hours", "caf\u00e9 hours"},
      {"https://WWW.BING.COM/search?q=tax", "tax"},
      {"https://duckduckgo.com/?q=&t=h", ""},
      {"https://search.brave.com/search?q=a&q=b", "a"},
      {"https://www.youtube.com/results?search_query=lofi+beats", "lofi beats"},
      {"https://example.com/search?q=red+shoes", std::nullopt},
      {"https://brave.com/?q=red", std::nullopt},
      {"https://www.google.com/maps", std::nullopt},
      {"https://www.google.com/search?hl=en", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(search_query(page(c.url)), c.expected) << c.url;
  EXPECT_EQ(search_query(Event{}), std::nullopt);
}

TEST(CodingLabel, NamesTheEditorAndItsProject) {
  Event e;
  e.source_type = SourceType::application;
  e.application_key = "com.microsoft.VSCode";
  e.application_name = "Visual Studio Code";
  e.window_title = "invoice.rs \u2014 billing-service \u2014 Visual Studio Code";
  EXPECT_EQ(coding_label(e), "Visual Studio Code (billing-service)");

  // Each variant from here on copies the full event and changes one field, so the outcome can be
  // put down to that field.
  Event no_name = e;
  no_name.application_name.reset();
  EXPECT_EQ(coding_label(no_name), " (billing-service)");

  Event not_editor = e;
  not_editor.application_key = "com.apple.mail";
  EXPECT_EQ(coding_label(not_editor), std::nullopt);

  Event no_title = e;
  no_title.window_title.reset();
  EXPECT_EQ(coding_label(no_title), std::nullopt);

  Event file_only = e;
  // This editor's project is the last part, here a code file's name, so there is no project to
  // show.
  file_only.window_title = "billing \u2014 main.rs";
  EXPECT_EQ(coding_label(file_only), std::nullopt);
}

TEST(NextQueryTerm, YieldsLowerCaseWordsOfTwoBytesOrMore) {
  std::vector<std::string> words = {"Tax", "a", "", "Q3", "\u00c9", "x"};
  // The cursor holds a view of `words`, so the vector must outlive it and stay unchanged.
  QueryTermCursor cursor{words};
  std::vector<std::string> terms;
  while (auto term = next_query_term(cursor)) terms.push_back(*term);
  // The one-letter and empty words vanish, yet "É" counts because it takes two bytes.
  EXPECT_THAT(terms, ElementsAre("tax", "q3", "\u00e9"));
  EXPECT_EQ(next_query_term(cursor), std::nullopt);

  QueryTermCursor empty{};
  EXPECT_EQ(next_query_term(empty), std::nullopt);
}

}  // namespace
}  // namespace vellumark
