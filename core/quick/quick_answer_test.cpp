/*
 * Runs quick_answer against a store in a temporary folder and compares the parts of the reply with
 * what was put in. The fixture's helpers build an event, stamp it a minute later than the one
 * before and return its id, so the order of the calls in a test is the order in time, and results
 * are compared as lists of ids. ask() sends a query at the fixed time kNow with a null embedder,
 * so the searches go by keywords. It reports a failed call as a test failure, which is why tests
 * that expect a failure call quick_answer directly. The two plain TESTs use no store.
 */
#include "core/quick/quick_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/unicode.h"
#include "core/quick/calc.h"
#include "core/search/query.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TestStore;
using testing::write_file;
using Ids = std::vector<std::int64_t>;

// 10 March 2026, 12:00 UTC.
const LocalNow kNow{DateTime(std::chrono::milliseconds(1'773'144'000'000LL)), {}};

// Returns the keys in the order the JSON holds them, so comparing with a list checks the order as
// well as the presence of the keys.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Keeps the order of the hits: comparing the result with a list of ids checks the ranking too.
Ids ids(const std::vector<SearchHit>& hits) {
  Ids out;
  for (const auto& h : hits) out.push_back(h.event.id);
  return out;
}

std::vector<std::string> names(const std::vector<TopHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.name);
  return out;
}

// A memory in a temporary folder; events are added oldest first, one minute apart, ending
// an hour before kNow.
class QuickAnswerTest : public ::testing::Test {
 protected:
  // Takes the event by value and overwrites its start time, so a time set by the caller is lost.
  // With next_ at 0 the event lies 10,000 minutes and an hour before kNow, on 3 March 2026 at
  // 12:20 UTC; the next one is at 12:21.
  std::int64_t add(Event e) {
    e.timestamp_start = kNow.utc - std::chrono::hours(1) - std::chrono::minutes(10'000 - next_++);
    auto id = t_.store.insert_event(e);
    // The message after << is evaluated when the check fails, so error() is not called on a good
    // result. The check is an EXPECT because ASSERT needs a function returning void; after a
    // failure the id is 0.
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }

  // With `create` false the path is returned but nothing is written, which lets a test record a
  // file whose folder does not exist.
  std::string place(const std::string& name, bool create = true) {
    fs::path path = t_.dir / name;
    if (create) write_file(path, "x");
    return path.string();
  }

  // The file on disk holds just "x". `text` goes into the event, and that is what the searches and
  // the document answers are expected to find.
  std::int64_t file(const std::string& name, const std::string& text,
                    SourceType source = SourceType::file) {
    Event e;
    e.source_type = source;
    e.event_type = EventType::opened;
    e.file_path = place(name);
    e.extracted_text = text;
    return add(e);
  }

  // A page has no extracted text, so a query can meet its title or its address alone.
  std::int64_t page(const std::string& url, const std::string& title) {
    Event e;
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.url = url;
    e.window_title = title;
    return add(e);
  }

  std::int64_t clip(const std::string& text, bool image = false) {
    Event e;
    e.source_type = SourceType::clipboard;
    e.event_type = EventType::copied;
    e.extracted_text = text;
    // The picture reference is what sets an image clip apart from a text clip. next_ is read
    // before add() raises it, so each image gets a file name of its own.
    if (image) e.screenshot_reference = place("clips/" + std::to_string(next_) + ".png");
    return add(e);
  }

  std::int64_t shot(const std::string& name, const std::string& text = "") {
    Event e;
    e.source_type = SourceType::screenshot;
    e.event_type = EventType::captured;
    e.screenshot_reference = place(name);
    // Without a text the field stays unset instead of holding an empty string.
    if (!text.empty()) e.extracted_text = text;
    return add(e);
  }

  // A file record of the file library (only the columns without defaults).
  void file_record(const std::string& path) {
    // ASSERT leaves this helper, not the test that called it: after a failed insert the test runs
    // on.
    ASSERT_TRUE(t_.store.conn().execute(
        "INSERT INTO file_info (path, event_id, name, ext, scanned_ms) VALUES (?, 0, ?, '', 0)",
        path, fs::path(path).filename().string()));
  }

  // After a failed call the test goes on with an empty reply, so later checks may fail as well;
  // the first message, with the query and the error, is the one to read.
  QuickReply ask(std::string_view query, std::span<const QuickItem> items = {},
                 const Learned& learned = {}, QuickSwitches switches = {}) {
    auto reply = quick_answer(t_.store, nullptr, query, kNow, items, learned, switches);
    EXPECT_TRUE(reply) << query << ": " << to_string(reply.error());
    return reply.value_or(QuickReply{});
  }

  TestStore t_;
  // The number of events added so far. It sets both the time of the next event and the name of the
  // next clip image.
  int next_ = 0;
};

// ---- The reply and its JSON ----

TEST_F(QuickAnswerTest, BlankQueryGivesAnEmptyReplyInTheFixedShape) {
  file("Documents/notes.txt", "anything at all");
  // The last query mixes a tab, a no-break space and a plain space, so trimming has to know more
  // than the ASCII blanks.
  for (const char* query : {"", "   ", "\t\u00A0 "}) {
    QuickReply reply = ask(query);
    OrderedJson j = to_json(reply);
    EXPECT_EQ(keys_of(j),
              (std::vector<std::string>{"query", "clip_mode", "instant", "answer", "top_hits",
                                        "files", "pictures_pages", "folders", "copied", "total",
                                        "applied", "highlight"}));
    EXPECT_EQ(j["query"], "");
    EXPECT_EQ(j["clip_mode"], false);
    EXPECT_TRUE(j["instant"].is_null());
    EXPECT_TRUE(j["answer"].is_null());
    // An empty list must be written as [], not as null; null is for the single values that are
    // absent.
    for (const char* list :
         {"top_hits", "files", "pictures_pages", "folders", "copied", "applied", "highlight"})
      EXPECT_EQ(j[list], OrderedJson::array()) << list;
    EXPECT_EQ(j["total"], 0);
  }
}

// Builds the structs by hand, so the shape of the JSON is checked apart from any search. An amount
// has no date, yet its "date" key must stay, with null as the value.
TEST(QuickReplyJson, AnswerInstantAndFolderKeysInOrder) {
  Event e;
  e.id = 7;
  QuickAnswer amount{"amount", "$12.00", "Amount", std::nullopt, "Total $12.00", e};
  OrderedJson j = to_json(amount);
  EXPECT_EQ(keys_of(j),
            (std::vector<std::string>{"kind", "value", "detail", "date", "snippet", "event"}));
  EXPECT_TRUE(j["date"].is_null());
  EXPECT_EQ(j["event"]["id"], 7);
  amount.date = "2026-04-15";
  EXPECT_EQ(to_json(amount)["date"], "2026-04-15");

  EXPECT_EQ(keys_of(to_json(QuickInstant{"calc", "3", "1 + 2", "3"})),
            (std::vector<std::string>{"kind", "value", "expression", "copy"}));
  EXPECT_EQ(dump_compact(to_json(FolderHit{"Taxes", "/home/me/Taxes", 2})),
            R"({"name":"Taxes","path":"/home/me/Taxes","files":2})");
}

// ---- Instant answers ----

TEST_F(QuickAnswerTest, APastedBookOrAnEndlessWordIsReadAsItsStart) {
  // A line without a space is one word and is cut at kMaxWordBytes. "1+" takes two of those bytes,
  // which leaves kMaxWordBytes - 2 of the 4,194,304 ones.
  QuickReply reply = ask("1+" + std::string(4u << 20, '1'));
  EXPECT_EQ(reply.query, "1+" + std::string(kMaxWordBytes - 2, '1'));
  std::string book = "invoice";
  while (book.size() < (4u << 20)) book += " lorem ipsum dolor sit amet";
  // Here the words are short, so the limit on the whole line applies instead of the one on a word.
  reply = ask(book);
  EXPECT_LE(reply.query.size(), kMaxQueryBytes);
  EXPECT_TRUE(reply.query.starts_with("invoice lorem ipsum"));
}

TEST_F(QuickAnswerTest, CalculationsAndConversionsAnswerAtOnce) {
  // The file holds the words of the queries. An empty file list below therefore shows that no
  // search ran, and the last check, "meeting", shows that the file can be found.
  file("Documents/km.txt", "10 km in miles 2 + 3 * 4 meeting");
  struct Case {
    const char* query;
    const char* kind;
  } cases[] = {
      {"2 + 3 * 4", "calc"},
      {"  (1+2)^2  ", "calc"},
      {"10 km in miles", "convert"},
      {"100 f to c", "convert"},
  };
  for (const auto& c : cases) {
    QuickReply reply = ask(c.query);
    ASSERT_TRUE(reply.instant) << c.query;
    // The expected texts come from the calculator itself, given the trimmed line. The test checks
    // that they reach the reply unchanged, not that the arithmetic is right.
    auto expected =
        std::string(c.kind) == "calc" ? calc_evaluate(trim(c.query)) : convert_units(trim(c.query));
    ASSERT_TRUE(expected) << c.query;
    EXPECT_EQ(reply.instant->kind, c.kind);
    EXPECT_EQ(reply.instant->value, expected->value);
    EXPECT_EQ(reply.instant->expression, expected->expression);
    EXPECT_EQ(reply.instant->copy, expected->copy);
    EXPECT_TRUE(reply.files.empty()) << c.query;  // no search behind an instant answer
    EXPECT_EQ(reply.total, 0u);
  }
  // Not a calculation: the line goes on to the search, and that is no failure.
  QuickReply reply = ask("1/0");
  EXPECT_FALSE(reply.instant);
  EXPECT_EQ(ask("meeting").files.size(), 1u);
}

// ---- Copied text ----

TEST_F(QuickAnswerTest, ClipAloneListsTheNewestTextClips) {
  Ids texts;
  for (int i = 0; i < 10; ++i) texts.push_back(clip("copied line " + std::to_string(i)));
  QuickReply reply = ask("clip");
  EXPECT_TRUE(reply.clip_mode);
  EXPECT_EQ(ids(reply.copied), Ids(texts.rbegin(), texts.rbegin() + 8));
  EXPECT_EQ(reply.total, 8u);
  // Nothing was searched for, so there is no score and no snippet, and the hit names time as its
  // reason.
  for (const auto& hit : reply.copied) {
    EXPECT_EQ(hit.score, 0);
    EXPECT_EQ(hit.matched_by, "time");
    EXPECT_FALSE(hit.snippet);
  }

  clip("a picture", /*image=*/true);
  reply = ask(" Clip ");
  EXPECT_EQ(ids(reply.copied), Ids(texts.rbegin(), texts.rbegin() + 7));
  EXPECT_EQ(reply.total, 7u);
}

TEST_F(QuickAnswerTest, ClipPrefixInAnyCaseSearchesCopiedTextOnly) {
  // The image clip and the file below also hold "invoice"; a search of copied text must return
  // neither.
  auto wanted = clip("invoice number 4711 from acme");
  clip("lunch menu for friday");
  clip("invoice screenshot", /*image=*/true);
  file("Documents/invoice.txt", "invoice from acme");
  for (const char* query : {"CLIP invoice", "clip   invoice", "Clip invoice "}) {
    QuickReply reply = ask(query);
    EXPECT_TRUE(reply.clip_mode) << query;
    EXPECT_EQ(ids(reply.copied), Ids{wanted}) << query;
    EXPECT_EQ(reply.total, 1u) << query;
    EXPECT_TRUE(reply.files.empty()) << query;
    // The prefix is taken off before the search, and the remaining word must still be marked in
    // the results.
    EXPECT_NE(std::find(reply.highlight.begin(), reply.highlight.end(), "invoice"),
              reply.highlight.end())
        << query;
  }
  // "clipboard" is a word of its own, not the prefix.
  QuickReply reply = ask("clipboard invoice");
  EXPECT_FALSE(reply.clip_mode);
}

// ---- Latest items ----

class LatestItems : public QuickAnswerTest {
 protected:
  // The kinds are added one after another, so the newest events overall are the clips. A query for
  // screenshots gets the right list only if it selects by kind before it cuts. Seven screenshots
  // and six downloads are one more than their lists hold, while the two PDFs are fewer.
  void SetUp() override {
    for (int i = 0; i < 7; ++i) shots.push_back(shot("Shots/s" + std::to_string(i) + ".png"));
    for (int i = 0; i < 6; ++i)
      downloads.push_back(
          file("Downloads/d" + std::to_string(i) + ".zip", "archive", SourceType::download));
    for (int i = 0; i < 2; ++i)
      pdfs.push_back(file("Documents/p" + std::to_string(i) + ".pdf", "paper"));
    for (int i = 0; i < 3; ++i)
      pages.push_back(page("https://news.example/" + std::to_string(i), "story"));
    for (int i = 0; i < 2; ++i) clips.push_back(clip("copied " + std::to_string(i)));
  }
  // The min keeps the range inside the vector when fewer items exist than the list may hold: two
  // PDFs with a length of 5 give both.
  static Ids newest(const Ids& all, size_t n) {
    return Ids(all.rbegin(), all.rbegin() + std::min(n, all.size()));
  }

 public:
  // These are public because each TEST_F body belongs to a derived class, where C++ does not allow
  // &LatestItems::shots to be formed for a protected member.
  Ids shots, downloads, pdfs, pages, clips;
};

TEST_F(LatestItems, NounPicksTheKindListAndLength) {
  enum List { kFiles, kPicturesPages, kCopied };
  struct Case {
    const char* query;
    List list;
    Ids LatestItems::*source;
    size_t length;
  } cases[] = {
      {"latest screenshots", kPicturesPages, &LatestItems::shots, 6},
      {"Most Recent Screen Shot", kPicturesPages, &LatestItems::shots, 6},
      {"the last snip", kPicturesPages, &LatestItems::shots, 6},
      {"latest photos", kPicturesPages, &LatestItems::shots, 6},
      {"my last download", kFiles, &LatestItems::downloads, 5},
      {"newest downloaded files", kFiles, &LatestItems::downloads, 5},
      {"newest pdf", kFiles, &LatestItems::pdfs, 5},
      {"recent pages", kPicturesPages, &LatestItems::pages, 6},
      {"last copied text", kCopied, &LatestItems::clips, 5},
  };
  for (const auto& c : cases) {
    QuickReply reply = ask(c.query);
    // A reference into `reply`, which is why the reply is kept in a variable of its own.
    const auto& list = c.list == kFiles           ? reply.files
                       : c.list == kPicturesPages ? reply.pictures_pages
                                                  : reply.copied;
    EXPECT_EQ(ids(list), newest(this->*c.source, c.length)) << c.query;
    // The total is the number of items shown: seven screenshots exist, but the total is 6.
    EXPECT_EQ(reply.total, list.size()) << c.query;
    EXPECT_EQ(reply.clip_mode, c.list == kCopied) << c.query;
    // This must be an ASSERT, as the next checks read element 0.
    ASSERT_EQ(reply.applied.size(), 1u) << c.query;
    EXPECT_EQ(reply.applied[0].kind, "time");
    EXPECT_EQ(reply.applied[0].label, "Newest first");
  }
}

TEST_F(LatestItems, NoTimeSwitchSendsTheQueryToTheMainSearch) {
  QuickReply reply = ask("latest screenshots", {}, {}, QuickSwitches{.no_time = true});
  for (const auto& a : reply.applied) EXPECT_NE(a.label, "Newest first");
  // The latest-items list would show six of the seven screenshots, so a list of at most four tells
  // the two routes apart.
  EXPECT_LE(reply.pictures_pages.size(), 4u);  // the main search's list
}

TEST_F(QuickAnswerTest, LatestItemsOfATopicAreSearchedAndSortedNewestFirst) {
  // The older statement is the better match; the list still puts the newer notice first.
  auto old_statement =
      file("Bank/bank statement.pdf", "bank statement: your bank account at the bank");
  // This letter speaks of the bank but is no PDF, and the next file is a PDF without the bank.
  // Each meets half of the first query and must stay out.
  file("Bank/letter.docx", "a letter from the bank");
  file("Travel/holiday.pdf", "holiday booking");
  auto new_letter =
      file("Bank/notice.pdf", "a notice about fees and charges and other terms, from the bank");
  // The newest PDF of all, so it would lead the lists about the bank if the topic were ignored. It
  // lies in a folder named Bank, yet is not expected there: the folder's name alone does not make
  // it a match.
  auto online = file("Bank/online.pdf", "online access codes");
  struct Case {
    const char* query;
    Ids expected;
  } cases[] = {
      {"last pdf from the bank", {new_letter, old_statement}},
      {"latest pdf that i downloaded from the bank", {new_letter, old_statement}},
      {"my newest pdfs about bank", {new_letter, old_statement}},
      // The linking word must stand alone: "online" keeps its "on".
      {"last pdf online", {online}},
  };
  for (const auto& c : cases) {
    QuickReply reply = ask(c.query);
    // The comparison includes the order, newest first, whatever the scores are.
    EXPECT_EQ(ids(reply.files), c.expected) << c.query;
    EXPECT_EQ(reply.total, c.expected.size()) << c.query;
  }
}

// ---- Top hits ----

TEST_F(QuickAnswerTest, TopHitsAreScoredSortedAndDeduplicatedByName) {
  // For "cal" the expected order is the exact name, then names that begin with it, the shorter
  // first, then a name with it in a later word. "Date & Time" has it only in a keyword, and the
  // four names before it fill the list.
  const std::vector<QuickItem> items = {
      QuickItem::app("/A/Calendar.app", "Calendar"),
      QuickItem::app("/B/Calendar.app", "Calendar"),  // the same name again
      QuickItem::app("/A/Calculator.app", "Calculator"),
      QuickItem{"datetime", "setting", "Date & Time", {"calendar", "clock"}, "settings://dt"},
      QuickItem::app("/A/Local Cal.app", "Local Cal"),
      QuickItem::app("/A/Cal.app", "Cal"),
      QuickItem::app("/A/Mail.app", "Mail"),
  };
  QuickReply reply = ask("cal", items);
  EXPECT_EQ(names(reply.top_hits),
            (std::vector<std::string>{"Cal", "Calendar", "Calculator", "Local Cal"}));
  // Of two items with the same name, the one given first is kept.
  EXPECT_EQ(reply.top_hits[1].id, "/A/Calendar.app");

  // Equal scores: the shorter name first.
  const std::vector<QuickItem> flat = {QuickItem::app("/A/SI.app", "System Information"),
                                       QuickItem::app("/A/SO.app", "Sound Input")};
  // Neither name holds "si" as a run of letters; it is the initials of both. The scores tie, and
  // 11 characters come before 18.
  EXPECT_EQ(names(ask("si", flat).top_hits),
            (std::vector<std::string>{"Sound Input", "System Information"}));

  // A learned pick lifts an item over a better name match.
  Learned learned;
  // Three picks of Calculator for this same query are enough to pass even the exact name "Cal".
  for (int i = 0; i < 3; ++i) learned.record_pick("cal", "/A/Calculator.app");
  EXPECT_EQ(names(ask("cal", items, learned).top_hits)[0], "Calculator");
}

// ---- Document answers ----

TEST_F(QuickAnswerTest, DocumentAnswersReadDatesAndAmounts) {
  auto passport = file("Documents/passport.pdf",
                       "Passport of A. Person. Renews on 5 March 2027. Keep it safe.");
  // Newer than the passport file and with a date of its own, so it would be a rival answer if
  // clips were read.
  clip("passport renews on 1 January 2030");  // copied text never answers
  auto power =
      file("Bills/electricity.pdf", "Electricity bill for February. Total: $120.50. Thank you.");
  // Holds both a date and an amount, so the question has to decide which is read. In 15/04/2026
  // the 15 can only be the day, which gives 2026-04-15.
  auto acme = file("Bills/acme_invoice.pdf",
                   "Invoice 42 from Acme. Payment due: 15/04/2026. Total $300.00");
  auto policy =
      file("Documents/insurance.pdf", "Home insurance policy. Policy ends on 31 December 2026.");
  struct Case {
    const char* query;
    const char* kind;
    const char* value;
    const char* detail;
    std::optional<std::string> date;
    std::int64_t event;
  } cases[] = {
      {"when is my passport renewal", "date", "5 Mar 2027", "Renewal", "2027-03-05", passport},
      {"How much was the electricity bill", "amount", "$120.50", "Amount", {}, power},
      {"what's the total of the electricity", "amount", "$120.50", "Amount", {}, power},
      {"when is the acme invoice due", "date", "15 Apr 2026", "Pay by", "2026-04-15", acme},
      {"acme due", "date", "15 Apr 2026", "Pay by", "2026-04-15", acme},
      {"when does my insurance policy expire", "date", "31 Dec 2026", "Policy ends", "2026-12-31",
       policy},
  };
  for (const auto& c : cases) {
    QuickReply reply = ask(c.query);
    // An ASSERT, because the checks below dereference the answer.
    ASSERT_TRUE(reply.answer) << c.query;
    EXPECT_EQ(reply.answer->kind, c.kind) << c.query;
    EXPECT_EQ(reply.answer->value, c.value) << c.query;
    EXPECT_EQ(reply.answer->detail, c.detail) << c.query;
    // Compares the optionals, so for an amount it checks that no date is set.
    EXPECT_EQ(reply.answer->date, c.date) << c.query;
    EXPECT_FALSE(reply.answer->snippet.empty()) << c.query;
    EXPECT_EQ(reply.answer->event.id, c.event) << c.query;
    // The document behind the answer is already shown with it and must not appear again among the
    // files.
    for (const auto& hit : reply.files) EXPECT_NE(hit.event.id, c.event) << c.query;
  }
}

TEST_F(QuickAnswerTest, QuestionsWithoutATopicOrAnAnswerStillSearch) {
  // The bill holds an amount and a due date, so a missing answer below is due to the query, not to
  // a lack of something to read.
  auto bill = file("Bills/water.pdf", "Water bill. Total: $40.00. Due 1 April 2026.");
  clip("Visa renews on 1 January 2030. Total $90.00");
  struct Case {
    const char* query;
  } cases[] = {
      {"how much was the bill"},             // every word is a question word
      {"water bill"},                        // no question
      {"when is the water bill"},            // a date question without a label word
      {"when is the gas bill due"},          // nothing holds "gas"
      {"when is the sewer water bill due"},  // the document lacks "sewer"
      {"when is my visa renewal"},           // copied text is no document
      {"how much was the visa"},
  };
  for (const auto& c : cases) {
    QuickReply reply = ask(c.query);
    EXPECT_FALSE(reply.answer) << c.query;
  }
  EXPECT_EQ(ids(ask("how much was the bill").files), Ids{bill});
  // The counterpart of "when is the water bill": the added word "due" is enough to get an answer.
  ASSERT_TRUE(ask("when is the water bill due").answer);
}

// ---- The main search ----

TEST_F(QuickAnswerTest, MainSearchFillsFilesAndPicturesPagesAndCountsTheRest) {
  Ids files, pages;
  for (int i = 0; i < 7; ++i)
    files.push_back(file("Zoo/zebra" + std::to_string(i) + ".txt", "zebra facts"));
  for (int i = 0; i < 3; ++i)
    pages.push_back(page("https://zoo.example/" + std::to_string(i), "zebra stripes"));
  pages.push_back(shot("Shots/zebra.png", "zebra photo"));
  pages.push_back(page("https://zoo.example/more", "more zebra"));
  clip("zebra crossing");
  clip("zebra again");
  // An application event that matches the query by its title and name, to show that this kind
  // stays out of the lists and the total.
  Event app;
  app.source_type = SourceType::application;
  app.event_type = EventType::switched;
  app.window_title = "Zebra viewer";
  app.application_name = "Zebra";
  add(app);

  QuickReply reply = ask("zebra");
  EXPECT_EQ(reply.files.size(), 5u);
  // Only membership is checked: the seven texts are alike, so which five are shown is not laid
  // down.
  for (const auto& hit : reply.files)
    EXPECT_NE(std::find(files.begin(), files.end(), hit.event.id), files.end());
  EXPECT_EQ(reply.pictures_pages.size(), 4u);
  for (const auto& hit : reply.pictures_pages)
    EXPECT_NE(std::find(pages.begin(), pages.end(), hit.event.id), pages.end());
  EXPECT_TRUE(reply.copied.empty());
  EXPECT_FALSE(reply.clip_mode);
  // Seven files and five pictures and pages give 12, although the lists show just five and four of
  // them.
  EXPECT_EQ(reply.total, files.size() + pages.size());  // copied text and apps not counted
  EXPECT_NE(std::find(reply.highlight.begin(), reply.highlight.end(), "zebra"),
            reply.highlight.end());
}

// ---- Folders ----

TEST_F(QuickAnswerTest, FoldersMatchingTheQueryAreScoredAndMustExist) {
  // Writes a file record, which is what the folder search reads, and unless told otherwise the
  // file itself, so that its folder exists.
  auto record = [&](const std::string& rel, bool create = true) {
    file_record(place(rel, create));
  };
  record("Work/Taxes 2024/a.pdf");
  record("Work/Taxes 2024/b.pdf");
  record("Archive/Old Taxes/c.pdf");
  record("Gone/Taxes/d.pdf", false);  // the folder no longer exists
  record("Work/taxes.pdf");           // a file name names no folder
  // An event for a path already recorded. The count for this folder stays at 2, as it counts
  // recorded paths and not events.
  file("Work/Taxes 2024/a.pdf", "tax return");

  auto folders = ask("taxes").folders;
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, "Taxes 2024");
  EXPECT_EQ(folders[0].path, (t_.dir / "Work/Taxes 2024").string());
  EXPECT_EQ(folders[0].files, 2u);
  EXPECT_EQ(folders[1].name, "Old Taxes");
  EXPECT_EQ(folders[1].files, 1u);

  // Every word must be met by one component.
  folders = ask("old taxes").folders;
  // "Taxes 2024" meets one of the two words and drops out.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].name, "Old Taxes");

  // At most three, the better names first.
  record("Taxes/e.pdf");
  record("Work/Taxes Due/f.pdf");  // as good a name, a shorter path, fewer files
  folders = ask("taxes").folders;
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].name, "Taxes");  // the exact name
  // "Taxes Due" begins with the word as well and has the shorter path, but holds one file against
  // two, so the number of files must be compared before the length of the path.
  EXPECT_EQ(folders[1].name, "Taxes 2024");

  // Words of one character give no folders.
  record("\u00E9/x.pdf");
  // The letter is one character but two bytes in UTF-8, so the length has to be counted in
  // characters. The folder exists and bears exactly this name, which leaves the length as the
  // reason for the empty list.
  EXPECT_TRUE(ask("\u00E9").folders.empty());
}

// In "%50\%%" the outer signs are wildcards and the escaped one stands for itself. The empty word
// gives "%%", which matches any text.
TEST(LikeContainsPattern, EscapesWildcardsAndTheEscapeSign) {
  struct Case {
    const char* word;
    const char* pattern;
  } cases[] = {
      {"taxes", "%taxes%"}, {"50%", "%50\\%%"}, {"my_file", "%my\\_file%"},
      {"a\\b", "%a\\\\b%"}, {"", "%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(like_contains_pattern(c.word), c.pattern) << c.word;
}

TEST_F(QuickAnswerTest, EscapedPatternMatchesWildcardsLiterally) {
  file_record("/d/a_b/x");
  file_record("/d/axb/x");
  file_record("/d/50%/x");
  file_record("/d/500/x");
  auto count = [&](std::string_view word) {
    auto stmt =
        t_.store.conn().prepare("SELECT count(*) FROM file_info WHERE path LIKE ?1 ESCAPE '\\'");
    EXPECT_TRUE(stmt && stmt->bind(1, like_contains_pattern(word)) && stmt->step());
    return stmt->int64(0);
  };
  // Without the escape "_" would match any one character, "/d/axb/x" would match too and the count
  // would be 2. In the same way "50%" would also find "/d/500/x".
  EXPECT_EQ(count("a_b"), 1);
  EXPECT_EQ(count("50%"), 1);
  // Shows that all four rows are there, so the counts of 1 above come from the pattern.
  EXPECT_EQ(count("/d/"), 4);
}

// The trigram index of the paths gives the rows of a plain LIKE scan: ASCII letters match
// in either case and others only as they are, wildcards only themselves, short words by the
// scan, and the cut at 2,000 rows takes the same first paths.
TEST_F(QuickAnswerTest, MatchingFilePathsEqualAScanOfEveryPath) {
  const char* paths[] = {"/Users/me/Taxes 2025/return.pdf",
                         "/Users/me/TAXES/old.pdf",
                         "/Users/me/taxes/new.PDF",
                         "/Users/me/Tàxes/x",
                         "/Users/me/TÀXES/y",
                         "/Users/me/Kelvin/\u212Aa.txt",
                         "/Users/me/a_b/c",
                         "/Users/me/axb/c",
                         "/Users/me/100%/d",
                         "/Users/me/1000/d",
                         "C:\\Users\\Me\\Invoices\\jan.pdf",
                         "/Users/me/\"quoted\"/e"};
  for (const char* p : paths) file_record(p);
  for (int i = 0; i < 2100; ++i) file_record("/Users/me/bulk/report " + std::to_string(i) + ".txt");
  // The reference result: a plain LIKE over the whole table. Sorting before the limit makes the
  // cut definite, so the indexed lookup must drop the same rows.
  auto scan = [&](std::string_view word) {
    std::vector<std::string> out;
    auto stmt = t_.store.conn().prepare(
        "SELECT path FROM file_info WHERE path LIKE ?1 ESCAPE '\\' ORDER BY path LIMIT 2000");
    EXPECT_TRUE(stmt && stmt->bind(1, like_contains_pattern(word)));
    while (*stmt->step()) out.push_back(stmt->text(0));
    return out;
  };
  for (const char* word :
       {"taxes", "TAXES", "tàxes", "TÀXES", "àxe", "kelvin", "\u212Aa", "ka", "a_b", "100%",
        "invoices", "users\\me", "\"quoted\"", "xe", "t", "report", "eport 1", "nowhere", "pdf"}) {
    auto got = matching_file_paths(t_.store, word);
    ASSERT_TRUE(got) << word << ": " << to_string(got.error());
    // Compares rows and order, so a right set in another order fails.
    EXPECT_EQ(*got, scan(word)) << word;
  }
  // 2,100 paths match. The 100 left out are the last in byte order, where all the numbers begin
  // with 9, and not reports 2000 to 2099.
  EXPECT_EQ(matching_file_paths(t_.store, "report")->size(), 2000u);
  EXPECT_EQ(matching_file_paths(t_.store, "tàxes")->size(), 1u);  // "TÀXES" differs beyond ASCII
}

// ---- Failures ----

TEST_F(QuickAnswerTest, StoreFailuresFailTheWholeReply) {
  // This file makes the first search succeed, so the failure has to come from the later step that
  // looks up folders.
  file("Documents/report.txt", "quarterly report");
  // Both tables are renamed because a longer word goes through the path index and a short one
  // reads file_info itself.
  ASSERT_TRUE(t_.store.conn().exec(
      "ALTER TABLE file_info RENAME TO file_info_old; ALTER TABLE file_paths RENAME TO "
      "file_paths_old;"));
  for (const char* query : {"report", "re"}) {  // through the path index, and by a scan
    auto reply = quick_answer(t_.store, nullptr, query, kNow, {}, {}, {});
    EXPECT_FALSE(reply) << query;  // the folder statement failed after a good search
  }

  // With the events gone too, the queries below take one route each: the main search, the newest
  // clips, a search of clips, the latest items and the latest items on a topic.
  ASSERT_TRUE(t_.store.conn().exec("ALTER TABLE events RENAME TO events_old"));
  for (const char* query : {"report", "clip", "clip report", "latest pdf", "latest pdf report"})
    EXPECT_FALSE(quick_answer(t_.store, nullptr, query, kNow, {}, {}, {})) << query;
  // Instant answers need no store.
  EXPECT_TRUE(quick_answer(t_.store, nullptr, "1+1", kNow, {}, {}, {}));
}

}  // namespace
}  // namespace vellumark
