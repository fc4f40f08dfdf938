/*
 * Checks how a typed query becomes a filter, search terms and labels. The helper read() runs the
 * steps in a fixed order, in which the time reader comes first and the later steps work on the
 * text it leaves, and keeps what they produce so a test can look at an intermediate result as well
 * as the end. The clock is a constant, which makes windows and labels repeatable. bounded_query is
 * tested by itself at the end, since read() does not call it.
 */
#include "core/search/query.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

// A Wednesday in March, at a UTC offset of one hour.
const LocalNow kNow{*parse_rfc3339("2026-03-11T10:00:00Z"), std::chrono::hours(1)};

// The results of one run. `source` points to a row of the source table and is null when no mention
// was found or when the options turned mention reading off.
struct Read {
  ParsedQuery parsed;
  const SourceRow* source = nullptr;
  QueryFilter filter;
  std::vector<std::string> terms;
  std::vector<AppliedFilter> applied;
};

// The order matters: read_source_mention edits the text that parse_time_range leaves, and
// build_filter must see the range after no_time has dropped it. Dropping the range does not
// restore the text, so the time phrase stays cut out even when it sets no window. The query as
// typed is passed along too, because terms and labels are read from both forms.
Read read(std::string_view query, const SearchOptions& options = {}) {
  Read r;
  r.parsed = parse_time_range(query, kNow);
  if (!options.no_source && !options.legacy) r.source = read_source_mention(r.parsed);
  if (options.no_time) r.parsed.range.reset();
  r.filter = build_filter(r.parsed, r.source, options, kNow.utc);
  r.terms = query_terms(r.parsed, query, options.legacy);
  r.applied = applied_filters(r.parsed, query, r.source);
  return r;
}

using Strings = std::vector<std::string>;

TEST(QueryUnderstanding, NotesAboutKubernetesKeepsSearchingForNotes) {
  Read r = read("notes about kubernetes");
  EXPECT_EQ(r.filter.filter.file_exts,
            (Strings{"pdf", "doc", "docx", "txt", "md", "rtf", "pages", "odt", "epub"}));
  // Notes carry no extension: the document kind admits them by their source.
  EXPECT_EQ(r.filter.filter.sources, std::vector<SourceType>{SourceType::note});
  // "notes" was typed first but comes last: it was cut out as a document word, which left
  // "kubernetes", and was then added back at the end.
  EXPECT_EQ(r.terms, (Strings{"kubernetes", "notes"}));

  // With the notes kind chosen, only notes are searched: the document extensions go.
  Read notes = read("notes about kubernetes", {.kind = "notes"});
  EXPECT_EQ(notes.filter.filter.sources, std::vector<SourceType>{SourceType::note});
  EXPECT_TRUE(notes.filter.filter.file_exts.empty());
}

// Each word is searched for once, where it first appears; "notes" is not added twice.
TEST(QueryUnderstanding, TermsComeOnceInTheirFirstPlace) {
  struct Case {
    const char* query;
    Strings terms;
  } cases[] = {
      {"invoice report invoice", {"invoice", "report"}},
      {"Tax tax TAX form", {"tax", "form"}},
      {"notes notes about kubernetes", {"notes", "kubernetes"}},  // one "notes" is a kind word
      {"2024 report 2024", {"2024", "report"}},
  };
  // Terms are compared and returned in lower case, so "Tax tax TAX" gives one "tax". In "notes
  // notes about kubernetes" the second "notes" is still in the text, so it keeps its place in
  // front.
  for (const auto& c : cases) EXPECT_EQ(read(c.query).terms, c.terms) << c.query;
}

// A mention takes the words about arrival with it: "photo someone sent me on whatsapp" leaves
// "photo". Spaces inside a name do not matter, as "whats   app" shows. With no_source or legacy
// the mention stays in the text as ordinary words and no host restriction is set.
TEST(QueryUnderstanding, SourceMentions) {
  struct Case {
    const char* query;
    SearchOptions options;
    const char* source_key;  // null: none
    // What is left of the query once the time reader and the mention reader have cut their parts.
    const char* text;
    Strings domains;
  } cases[] = {
      {"screenshot from telegram", {}, "telegram", "", {"telegram.org"}},
      {"photo someone sent me on whatsapp",
       {},
       "whatsapp",
       "photo",
       {"web.whatsapp.com", "whatsapp.net"}},
      {"sent via whats   app", {}, "whatsapp", "", {"web.whatsapp.com", "whatsapp.net"}},
      {"invoice from gmail", {}, "gmail", "invoice", {"mail.google.com"}},
      {"report in slack", {.no_source = true}, nullptr, "report in slack", {}},
      {"report in slack", {.legacy = true}, nullptr, "report in slack", {}},
  };
  for (const auto& c : cases) {
    Read r = read(c.query, c.options);
    if (c.source_key == nullptr) {
      EXPECT_EQ(r.source, nullptr) << c.query;
    } else {
      // Must be an ASSERT: the next check dereferences the pointer, so a null has to end the test
      // here.
      ASSERT_NE(r.source, nullptr) << c.query;
      EXPECT_EQ(r.source->key, c.source_key) << c.query;
    }
    EXPECT_EQ(r.parsed.text, c.text) << c.query;
    EXPECT_EQ(r.filter.filter.domains, c.domains) << c.query;
  }
  // A general word can be a source as well: "mail" stands for seven hosts at once, under the label
  // "From email".
  Read mail = read("invoice from mail");
  ASSERT_EQ(mail.applied.size(), 1u);
  EXPECT_EQ(mail.applied[0].label, "From email");
  EXPECT_EQ(mail.filter.filter.domains.size(), 7u);
}

TEST(QueryUnderstanding, KindOptionNarrowsOrReplacesTheSources) {
  using S = SourceType;
  // The kind option overrules what the words asked for: "spreadsheet" would restrict the
  // extensions, but with media chosen that list is emptied.
  Read media = read("spreadsheet from last month", {.kind = "media"});
  EXPECT_EQ(media.filter.filter.sources, (std::vector<S>{S::file, S::document, S::download}));
  EXPECT_TRUE(media.filter.filter.file_exts.empty());
  EXPECT_EQ(media.filter.kind, "media");

  // Here the word asks for screenshots and the option for web results; the option wins and the
  // sources are replaced, not merged.
  Read web = read("screenshots", {.kind = "web"});
  EXPECT_EQ(web.filter.filter.sources, std::vector<S>{S::browser});

  // "photos" is not a result-kind id, so the option is ignored: the sources still come from the
  // word "screenshots", and no kind is reported.
  Read photos = read("screenshots", {.kind = "photos"});
  EXPECT_EQ(photos.filter.filter.sources, std::vector<S>{S::screenshot});
  EXPECT_FALSE(photos.filter.kind);
}

TEST(QueryUnderstanding, TimeLabelsAndSinceDays) {
  struct Case {
    const char* query;
    const char* label;
  } cases[] = {{"pictures in march", "March"},
               {"bills from last week", "Last week"},
               {"yesterday", "Yesterday"}};
  for (const auto& c : cases) {
    Read r = read(c.query);
    // Guards the index below, and shows that words such as "pictures" and "bills" add no label of
    // their own.
    ASSERT_EQ(r.applied.size(), 1u) << c.query;
    EXPECT_EQ(r.applied[0].kind, "time");
    EXPECT_EQ(r.applied[0].label, c.label) << c.query;
  }

  // A time phrase in the query beats since_days: the window stays yesterday, not the last seven
  // days.
  Read own = read("yesterday", {.since_days = 7});
  ASSERT_TRUE(own.filter.filter.time_range);
  EXPECT_EQ(own.filter.filter.time_range->start, own.parsed.range->start);

  // With no_time the phrase sets no window, so since_days does. The window ends 60 seconds after
  // now and reaches back 7 x 24 hours from there: 2026-03-04T10:01:00Z to 2026-03-11T10:01:00Z. It
  // gets no label.
  Read widened = read("yesterday", {.since_days = 7, .no_time = true});
  ASSERT_TRUE(widened.filter.filter.time_range);
  EXPECT_EQ(widened.filter.filter.time_range->end, kNow.utc + std::chrono::seconds(60));
  EXPECT_EQ(widened.filter.filter.time_range->start,
            kNow.utc + std::chrono::seconds(60) - std::chrono::hours(24 * 7));
  EXPECT_TRUE(widened.applied.empty());
  EXPECT_FALSE(widened.parsed.range);

  Read huge = read("anything", {.since_days = INT64_MAX});  // no overflow
  ASSERT_TRUE(huge.filter.filter.time_range);
  // A start that had wrapped round could land after now, which this would catch.
  EXPECT_LT(huge.filter.filter.time_range->start, kNow.utc);
}

TEST(QueryUnderstanding, KindsAndWordLists) {
  Event heic;
  heic.source_type = SourceType::download;
  // The upper-case extension is deliberate input: the picture check must not depend on case.
  heic.file_path = "/d/IMG_1.HEIC";
  Event pdf;
  pdf.source_type = SourceType::download;
  pdf.file_path = "/d/bill.pdf";
  Event copied_picture;
  copied_picture.source_type = SourceType::clipboard;
  // A clipboard event that refers to a picture is listed under screenshots and not under copied,
  // although its source type is clipboard.
  copied_picture.screenshot_reference = "/a/clip.png";
  struct Case {
    const Event* event;
    const char* kind;
    bool matches;
  } cases[] = {
      {&heic, "media", true},
      {&heic, "files", false},
      {&heic, "downloads", true},
      {&pdf, "files", true},
      {&pdf, "media", false},
      {&copied_picture, "screenshots", true},
      {&copied_picture, "copied", false},
      {&pdf, "unknown-kind", true},
  };
  for (const auto& c : cases) EXPECT_EQ(event_matches_kind(*c.event, c.kind), c.matches) << c.kind;
  EXPECT_TRUE(is_media_query({"beach", "photos"}));
  EXPECT_FALSE(is_media_query({"beach"}));
  // "bill" and "invoice" name the same document kind, so four terms give three kinds, with invoice
  // in the place of the first of the two.
  EXPECT_EQ(doc_kinds_of({"salary", "bill", "invoice", "notes"}),
            (std::vector<DocKind>{DocKind::payslip, DocKind::invoice, DocKind::meeting_notes}));
}

// The two bounds work separately. Words after an overlong word are still read if they lie within
// the query bound, but a word of 1 MiB runs past that bound itself, so the " due" behind it is
// lost.
TEST(BoundedQuery, ReadsAPageWholeAndOfABookOrAnEndlessWordOnlyTheStart) {
  // A question, a path and a pasted page of 5,000 four-byte characters in short words.
  std::string page;
  // Each round adds five four-byte characters and two white-space bytes, so the page has 22,000
  // bytes, under the 32,768 of kMaxQueryBytes. The path below is a single word of 4,013 bytes,
  // just under kMaxWordBytes.
  for (int i = 0; i < 1000; ++i) page += "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n";
  const std::string path = "/home/me/" + std::string(4000, 'p') + ".pdf";
  for (const std::string& whole : {std::string("invoice from last week"), path, page})
    EXPECT_EQ(bounded_query(whole), whole);

  // A book: its first kMaxQueryBytes, ending before a character that would be cut.
  std::string book = "\xC3\xA9";
  while (book.size() < 4 * kMaxQueryBytes) book += " caf\xC3\xA9";
  const std::string read = bounded_query(book);
  EXPECT_LE(read.size(), kMaxQueryBytes);
  // A UTF-8 character has at most four bytes, so backing up to a boundary gives up three at most.
  EXPECT_GE(read.size(), kMaxQueryBytes - 3);
  EXPECT_EQ(read, book.substr(0, read.size()));
  // Bytes of the form 10xxxxxx continue a character; the first byte left out must not be one, or
  // the cut would have split a character.
  EXPECT_NE(static_cast<unsigned char>(book[read.size()]) & 0xC0, 0x80);

  // A long word: its first kMaxWordBytes; the words after it are still read.
  std::string word(kMaxWordBytes - 1, 'x');
  // The three bytes start at offset 4,095 of the word, so just the first would fit within 4,096.
  word += "\xE2\x82\xAC";  // a character across the bound is left out whole
  word += std::string(kMaxQueryBytes / 2, 'y');
  const std::string cut = bounded_query("total " + word + "\t due");
  // "total " is 6 bytes, the kept part of the word 4,095 and the tab with " due" 5. The whole
  // input is about 20 KB, so the query bound plays no part here.
  EXPECT_EQ(cut.size(), 6 + kMaxWordBytes - 1 + 5);
  EXPECT_EQ(cut, "total " + std::string(kMaxWordBytes - 1, 'x') + "\t due");

  // A word without end: the start of it.
  EXPECT_EQ(bounded_query("total " + std::string(1 << 20, 'y') + " due"),
            "total " + std::string(kMaxWordBytes, 'y'));
  EXPECT_EQ(bounded_query(""), "");
}

}  // namespace
}  // namespace vellumark
