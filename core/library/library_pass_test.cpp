/*
 * Records events in a real store, runs the library pass over them and compares what lands in
 * `file_info`, `file_dates` and the dates mark with what those events, and sometimes the files on
 * disk, should give. Most tests go the same way: put files and events in place, call the pass
 * once, check the count it returns and the rows, then call it again and expect 0. That closing
 * call matters because the worker repeats the pass until nothing is handled, so a row that stayed
 * eligible would keep it busy. Two tests call the stepped variant instead and use its store
 * callback to change events between reading and writing. Temporary SQL triggers stand for failed
 * writes.
 */
#include "core/library/library_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/library/file_info.h"
#include "core/library/source_name.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::at;
using testing::file_event;
using testing::make_event;
using testing::TempDir;
using testing::TestStore;
using testing::write_file;

// Classified as an invoice, with one date to find. The day-first 15/04/2026 is stored as
// 2026-04-15, and the amount in its label is the total due, $120, not the subtotal of 100. Tests
// that expect `invoices` or that date depend on this wording.
constexpr std::string_view kInvoiceText =
    "Tax invoice 2291. Bill to Ana. Subtotal 100. Total amount due $120. Payment due: "
    "15/04/2026.";

// A real encrypted store and a home folder with Downloads, Desktop and Documents.
class LibraryPassTest : public ::testing::Test {
 protected:
  TestStore db;
  // Declared before the paths below because members are initialised in declaration order, and each
  // path is built from `home`, then `folders` from two of those paths.
  TempDir home;
  fs::path downloads = home.path() / "Downloads";
  fs::path desktop = home.path() / "Desktop";
  fs::path documents = home.path() / "Documents";
  // Documents is left out on purpose: a file there shows what happens outside the folders tested
  // for sensitive content.
  std::vector<fs::path> folders{downloads, desktop};

  // Returns 0 after a failed insert, so the test is marked as failed but runs on instead of
  // reading an id that is not there.
  std::int64_t record(Event e) {
    auto id = db.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }

  // Gives each event the same time, so among events recorded here for one path the one inserted
  // later has to count as the newer. Without `text` the event stands for a file whose text is not
  // known yet.
  std::int64_t record_file(SourceType source, EventType type, const fs::path& path,
                           std::optional<std::string> text = {}) {
    Event e = make_event(source, type, at("2026-03-02T10:00:00Z"));
    e.file_path = path.string();
    e.extracted_text = std::move(text);
    return record(std::move(e));
  }

  // The default of 400 is more than the items of any test that relies on it, so one call is
  // expected to finish the work and a second to return 0.
  std::size_t pass(std::size_t batch = 400) { return library_pass(db.store, batch, folders); }

  // Falls back to an empty `FileInfo` when the read fails or there is no row. The expectations
  // have then already failed, and the caller's field checks can still run without dereferencing an
  // empty optional.
  FileInfo row(const fs::path& path) {
    auto info = read_file_info(db.store, path.string());
    EXPECT_TRUE(info) << to_string(info.error());
    EXPECT_TRUE(info && *info) << "no file_info row for " << path;
    return info && *info ? **info : FileInfo{};
  }

  // Does not tell a failed read from a missing row: both give false. Use `row` where the row has
  // to exist, since it reports the reason.
  bool has_row(const fs::path& path) {
    auto info = read_file_info(db.store, path.string());
    return info && *info;
  }

  // Gives -1 when the query yields no value, which no `count(*)` can equal, so a comparison with a
  // real count then fails.
  std::int64_t count(std::string_view sql) {
    return db.store.conn().query_int(sql).value().value_or(-1);
  }

  // Ordered by id, that is by insertion, so the result also shows the order in which the pass
  // stored the dates.
  std::vector<std::string> date_refs() {
    std::vector<std::string> refs;
    auto stmt = db.store.conn().prepare("SELECT source_ref FROM file_dates ORDER BY id");
    while (stmt->step().value_or(false)) refs.push_back(stmt->text(0));
    return refs;
  }

  // Changes the event in place, the way text recognised later arrives: the id stays the same and
  // no new event appears. The `ASSERT` leaves just this helper, not the test that called it.
  void set_text(std::int64_t id, std::string_view text) {
    ASSERT_TRUE(db.store.conn().execute("UPDATE events SET text = ?1 WHERE id = ?2", text, id));
  }
};

TEST_F(LibraryPassTest, DescribesNewFilesFromTheirEventsAndTheDisk) {
  const fs::path invoice = downloads / "Invoice 2291.PDF";
  const fs::path statement = documents / "card.txt";
  const fs::path statement_dl = downloads / "card.txt";
  const fs::path photo = desktop / "holiday.jpg";
  const fs::path vanished = downloads / "gone.pdf";
  const fs::path installer = downloads / "tool.dmg";
  // The content is irrelevant, since the pass takes a file's text from its events. Just the size
  // and modification time of these files reach the rows.
  write_file(invoice, "%PDF-1.4 stand-in");
  write_file(statement, "x");
  write_file(statement_dl, "x");
  write_file(photo, std::string(1234, 'p'));
  write_file(installer, "dmg");
  const std::string card = "Your Visa card 4111 1111 1111 1111 was charged.";

  const std::int64_t bare = record_file(SourceType::file, EventType::created, invoice);
  const std::int64_t with_text =
      record_file(SourceType::file, EventType::modified, invoice, std::string(kInvoiceText));
  record_file(SourceType::file, EventType::opened, invoice);  // newer, but without text
  record_file(SourceType::document, EventType::opened, statement, card);
  record_file(SourceType::file, EventType::created, statement_dl, card);
  record_file(SourceType::file, EventType::created, photo);
  const std::int64_t gone = record_file(SourceType::file, EventType::created, vanished);
  record_file(SourceType::file, EventType::created, installer);
  // Not a file source: never gets a row.
  Event page = make_event(SourceType::browser, EventType::visited, at("2026-03-02T10:00:00Z"));
  // A path alone does not make an event a file's: the source decides. This event has no text
  // either, so the dates step leaves it out of the count too.
  page.file_path = (downloads / "page.html").string();
  record(page);
  (void)bare;

  // Taken before the pass so that `scanned_ms` can be checked against a lower bound.
  const std::int64_t before = to_ms(system_now());
  // Counts paths, not events: eight file events were recorded, three of them for the invoice,
  // which leaves six paths.
  EXPECT_EQ(pass(), 6u);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 6);

  FileInfo inv = row(invoice);
  EXPECT_EQ(inv.event_id, with_text);  // the newest event with text describes the file
  EXPECT_EQ(inv.name, "Invoice 2291.PDF");
  EXPECT_EQ(inv.ext, "pdf");
  EXPECT_EQ(inv.category, "invoices");
  ASSERT_TRUE(inv.confidence);
  EXPECT_GT(*inv.confidence, 0.5);
  EXPECT_EQ(inv.size, static_cast<std::int64_t>(fs::file_size(invoice)));
  EXPECT_GT(inv.mtime, 0);
  EXPECT_TRUE(inv.has_text);
  EXPECT_FALSE(inv.host);
  EXPECT_FALSE(inv.sensitive);
  EXPECT_GE(inv.scanned_ms, before);

  // Sensitive content is looked for only in Downloads and Desktop.
  EXPECT_FALSE(row(statement).sensitive);
  EXPECT_EQ(row(statement_dl).sensitive, "Shows a card number");

  FileInfo pic = row(photo);
  EXPECT_EQ(pic.category, "media");
  EXPECT_EQ(pic.size, 1234);
  EXPECT_FALSE(pic.has_text);

  // The file is not on disk, so size and time stay 0, while the category still comes from what is
  // known without it, here the name.
  FileInfo lost = row(vanished);
  EXPECT_EQ(lost.event_id, gone);
  EXPECT_EQ(lost.category, "documents");
  EXPECT_EQ(lost.size, 0);
  EXPECT_EQ(lost.mtime, 0);
  EXPECT_EQ(row(installer).category, "installers");
  EXPECT_FALSE(has_row(downloads / "page.html"));

  // The invoice's due date is stored once, under the file's path.
  EXPECT_EQ(date_refs(), std::vector<std::string>{invoice.string()});
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE label = 'Pay by \u00B7 $120' AND "
                  "date = '2026-04-15'"),
            1);

  // Nothing left: a second pass handles nothing and rewrites nothing.
  FileInfo first = row(invoice);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(row(invoice), first);
  EXPECT_EQ(date_refs().size(), 1u);
}

TEST_F(LibraryPassTest, DownloadHostComesFromItsMetadataAndIsKept) {
  const fs::path file = downloads / "report.pdf";
  write_file(file, "pdf");
  Event dl = make_event(SourceType::download, EventType::downloaded, at("2026-03-02T10:00:00Z"));
  dl.file_path = file.string();
  dl.url = "https://files-storage.example.net/abc/report.pdf";
  // All three places that can name a host are filled with different ones, so the expected
  // `mail.google.com` shows that the referrer goes before `source_url` and before the event's own
  // URL.
  dl.metadata = Json{{"referrer", "https://mail.google.com/mail/u/0/#inbox"},
                     {"source_url", "https://other.example.com/"}};
  const std::int64_t dl_id = record(dl);

  EXPECT_EQ(pass(), 1u);
  FileInfo info = row(file);
  ASSERT_EQ(info.host, "mail.google.com");
  EXPECT_EQ(host_source_name(*info.host).label, "Gmail");
  EXPECT_FALSE(info.has_text);

  // The download event no longer gives a host, and the file gains text: the refresh
  // rewrites the row but keeps the host it had.
  ASSERT_TRUE(
      db.store.conn().execute("UPDATE events SET url = NULL, metadata = 'not json' "
                              "WHERE id = ?1",
                              dl_id));
  // This event carries no URL, so a host in the refreshed row can come from nowhere but the row
  // being replaced.
  const std::int64_t later =
      record_file(SourceType::file, EventType::modified, file, "Quarterly report for the board");
  // The path already has a row. It is taken up again because that row says `has_text` is false and
  // an event with text now exists.
  EXPECT_EQ(pass(), 1u);
  info = row(file);
  EXPECT_EQ(info.host, "mail.google.com");
  EXPECT_EQ(info.event_id, later);
  EXPECT_TRUE(info.has_text);
}

TEST_F(LibraryPassTest, HostFallsBackThroughSourceUrlAndTheEventUrl) {
  struct Case {
    Json metadata;
    std::optional<std::string> url;
    std::optional<std::string> host;
  } cases[] = {
      {Json{{"referrer", 12}, {"source_url", "https://drive.google.com/x"}},
       "https://cdn.example.org/f", "drive.google.com"},
      {Json{{"referrer", "not a url"}}, "https://cdn.example.org/f", "cdn.example.org"},
      {Json::array({"https://ignored.example/"}), "https://www.example.org/f", "www.example.org"},
      {Json(), std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name for each case (`f0.zip` to `f3.zip`) keeps a row, and the host it holds, from
    // carrying over into the next case.
    const fs::path file = downloads / ("f" + std::to_string(n++) + ".zip");
    Event dl = make_event(SourceType::download, EventType::downloaded, at("2026-03-02T10:00:00Z"));
    dl.file_path = file.string();
    dl.url = c.url;
    dl.metadata = c.metadata;
    record(dl);
    pass();
    EXPECT_EQ(row(file).host, c.host) << c.metadata.dump();
  }
}

TEST_F(LibraryPassTest, RefreshPicksUpTextRecognisedLater) {
  const fs::path shot = desktop / "Screenshot 2026-03-02.png";
  write_file(shot, "png");
  Event e = make_event(SourceType::screenshot, EventType::captured, at("2026-03-02T10:00:00Z"));
  e.file_path = shot.string();
  const std::int64_t id = record(e);

  EXPECT_EQ(pass(), 1u);
  EXPECT_FALSE(row(shot).has_text);
  EXPECT_EQ(row(shot).category, "screenshots");
  EXPECT_EQ(pass(), 0u);

  // Text recognition finishes; the file itself changed on disk meanwhile.
  write_file(shot, "a larger png now");
  set_text(id, "Renewal notice. Renews on 2026-09-01 unless cancelled.");
  // The refresh describes the file anew instead of just setting `has_text`: the size goes from the
  // 3 bytes of "png" to 16, and the dates in the text are looked for as well. The category stays
  // `screenshots` although the text is a renewal notice.
  EXPECT_EQ(pass(), 1u);
  FileInfo info = row(shot);
  EXPECT_TRUE(info.has_text);
  EXPECT_EQ(info.category, "screenshots");
  EXPECT_EQ(info.size, 16);
  EXPECT_EQ(date_refs(), std::vector<std::string>{shot.string()});
  EXPECT_EQ(pass(), 0u);
}

TEST_F(LibraryPassTest, BlankTextSettlesAfterOnePass) {
  // Every White_Space character: a text of them alone is no text.
  std::string blank;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (is_white_space(c)) append_utf8(blank, c);
  // Unicode gives 25 characters the White_Space property. Checking the number first makes sure the
  // string really covers them all, so a gap in `is_white_space` shows here and not as a puzzling
  // result below.
  ASSERT_EQ(char_count(blank), 25u);

  const fs::path only_blank = documents / "blank.txt";
  const fs::path blank_newest = documents / "mixed.txt";
  record_file(SourceType::file, EventType::created, only_blank, blank);
  const std::int64_t real =
      record_file(SourceType::file, EventType::created, blank_newest, "Meeting notes from Tuesday");
  record_file(SourceType::file, EventType::modified, blank_newest, blank);

  // Three events but two paths.
  EXPECT_EQ(pass(), 2u);
  EXPECT_FALSE(row(only_blank).has_text);
  // A blank newer text does not hide an older real one.
  EXPECT_EQ(row(blank_newest).event_id, real);
  EXPECT_TRUE(row(blank_newest).has_text);
  // The point of the test: the rule that picks rows for a refresh must agree with the rule that
  // sets `has_text`. If a blank text were enough to pick the row but not to set the flag, this row
  // would be picked again in every pass and the worker would not come to rest.
  EXPECT_EQ(pass(), 0u);

  // A real character anywhere is text.
  record_file(SourceType::file, EventType::modified, only_blank, blank + "x" + blank);
  EXPECT_EQ(pass(), 1u);
  EXPECT_TRUE(row(only_blank).has_text);
}

// Three ways for the file system to refuse: a link whose target is missing, a path that runs
// through a regular file as if it were a folder, and a link that points to itself. Each must end
// as size 0 and time 0 in an otherwise normal row, not as an error that stops the batch.
TEST_F(LibraryPassTest, UnreadableFilesAreDescribedWithoutSizeOrDate) {
  // The folder has to exist before a link can be created in it; the fixture itself only builds the
  // path.
  fs::create_directories(documents);
  const fs::path dangling = documents / "link.pdf";
  fs::create_symlink(documents / "missing-target.pdf", dangling);
  write_file(documents / "plain.txt", "x");
  const fs::path through_file = documents / "plain.txt" / "child.pdf";
  const fs::path loop = documents / "loop.pdf";
  fs::create_symlink(loop, loop);
  for (const fs::path& p : {dangling, through_file, loop})
    record_file(SourceType::file, EventType::opened, p);

  EXPECT_EQ(pass(), 3u);
  for (const fs::path& p : {dangling, through_file, loop}) {
    FileInfo info = row(p);
    EXPECT_EQ(info.size, 0) << p;
    EXPECT_EQ(info.mtime, 0) << p;
    EXPECT_EQ(info.category, "documents") << p;
  }
}

TEST_F(LibraryPassTest, FileThatCannotBeWrittenGetsAPlaceholder) {
  const fs::path bad = documents / "bad.pdf";
  const fs::path good = documents / "good.pdf";
  // Needs real content: the trigger below refuses rows with a size above 0, and these 3 bytes are
  // what set the described row apart from the placeholder, whose size is 0.
  write_file(bad, "pdf");
  record_file(SourceType::file, EventType::created, bad, "Contract between the parties");
  const std::int64_t newest = record_file(SourceType::file, EventType::opened, bad);
  record_file(SourceType::file, EventType::created, good);
  // The described row of one path fails to write; its placeholder (has_text 1) goes in.
  ASSERT_TRUE(db.store.conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_info WHEN new.path LIKE '%bad.pdf' "
      "AND new.scanned_ms > 0 AND new.size > 0 BEGIN SELECT RAISE(ABORT, 'disk said no'); END;"));

  // The placeholder counts as handled, and the failure of one path does not keep the other in the
  // batch from being written.
  EXPECT_EQ(pass(), 2u);
  FileInfo info = row(bad);
  EXPECT_EQ(info.event_id, newest);  // the newest event, with or without text
  EXPECT_EQ(info.name, "bad.pdf");
  EXPECT_EQ(info.ext, "pdf");
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.mtime, 0);
  // True whatever the text, because rows without text are the ones a refresh looks for. With false
  // here, the text on the first event would bring the path back in each pass.
  EXPECT_TRUE(info.has_text);
  EXPECT_FALSE(info.category);
  EXPECT_FALSE(info.confidence);
  EXPECT_TRUE(has_row(good));
  // It is not tried again.
  EXPECT_EQ(pass(), 0u);
}

// The row and its dates fail separately: an error while storing dates does not undo the row or
// replace it with a placeholder. As the row then says it has text, the next pass does not take the
// file up again.
TEST_F(LibraryPassTest, FailedDateStoreLeavesTheWrittenRow) {
  const fs::path file = documents / "invoice.pdf";
  record_file(SourceType::file, EventType::created, file, std::string(kInvoiceText));
  ASSERT_TRUE(
      db.store.conn().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_dates BEGIN "
                           "SELECT RAISE(ABORT, 'no room'); END;"));
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(row(file).category, "invoices");
  EXPECT_TRUE(row(file).has_text);
  EXPECT_EQ(pass(), 0u);
}

TEST_F(LibraryPassTest, BatchBoundsNewPathsAndRefreshFillsTheRest) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(record_file(SourceType::file, EventType::created,
                              documents / ("f" + std::to_string(i) + ".txt")));
  // Two calls of two leave one of the five paths without a row. The counts further down hold only
  // if `f0` and `f1` are among the four described here, which they are when paths are taken in the
  // order of their events.
  EXPECT_EQ(pass(2), 2u);
  EXPECT_EQ(pass(2), 2u);
  // Two rows gain text; one new path is left: it goes first, one refresh fills the batch.
  set_text(ids[0], "now with text");
  set_text(ids[1], "now with text too");
  EXPECT_EQ(pass(2), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 5);
  // One, not two: the batch of 2 went to the remaining new path and a single refresh. The other
  // refresh is the 1 that the next call returns.
  EXPECT_EQ(count("SELECT count(*) FROM file_info WHERE has_text = 1"), 1);
  EXPECT_EQ(pass(2), 1u);
  EXPECT_EQ(pass(2), 0u);
  // A batch of 0 is valid and handles nothing.
  EXPECT_EQ(pass(0), 0u);
}

// Covers which events the dates step looks at and what it stores as `source_ref`: the URL if there
// is one, else the title, else `event:` and the id.
TEST_F(LibraryPassTest, DatesStepReadsPagesAndNotesOnceInIdOrder) {
  auto page = [&](std::optional<std::string> url, std::optional<std::string> title,
                  std::string text, SourceType source = SourceType::browser) {
    Event e = make_event(source, EventType::visited, at("2026-03-02T10:00:00Z"));
    e.url = std::move(url);
    e.window_title = std::move(title);
    e.extracted_text = std::move(text);
    return record(std::move(e));
  };
  // A text must be longer than 20 characters to be looked at. This one has 21 and passes; its
  // first 20, used below for `short.example`, still contain the whole date but are left out.
  const std::string d21 = "Due 2026-06-30 please";  // 21 characters
  ASSERT_EQ(d21.size(), 21u);
  page("https://bank.example/bill", "Bill", d21);
  page(std::nullopt, "Renewal page", "Renews on 2026-07-01 for you");
  const std::int64_t bare = page(std::nullopt, std::nullopt, "Expires 2026-08-01 at noon");
  page("https://short.example/", std::nullopt, d21.substr(0, 20));  // too short to look at
  page(std::nullopt, "My note", "Deadline 2026-09-01 for taxes", SourceType::note);
  Event with_path = make_event(SourceType::browser, EventType::visited, at("2026-03-02T10:00:00Z"));
  // With a file path the event is no longer a page for the dates step, and its browser source
  // keeps it out of the files part, so its date is stored by neither.
  with_path.file_path = "/tmp/x.html";
  with_path.extracted_text = "Due 2026-10-01 but a file";
  const std::int64_t last = record(with_path);

  EXPECT_EQ(pass(), 4u);
  EXPECT_EQ(date_refs(), (std::vector<std::string>{"https://bank.example/bill", "Renewal page",
                                                   "event:" + std::to_string(bare), "My note"}));
  auto mark = db.store.kv_get(kDatesMarkKey);
  ASSERT_TRUE(mark && *mark);
  // The mark stops at the last event that was looked at, the note, and does not jump to the newest
  // id in the table.
  EXPECT_LT(std::stoll(**mark), last);
  EXPECT_EQ(pass(), 0u);

  // The mark only moves on: a page seen again is not read again, a new one is.
  page("https://late.example/", std::nullopt, "Payment due 2026-11-01 now");
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(date_refs().size(), 5u);
}

// A mark that does not parse as a whole number counts as no mark, so all three pages are read
// again. That costs time but no data, because dates already stored are not stored twice.
TEST_F(LibraryPassTest, DatesMarkThatIsNotANumberStartsFromTheFirstEvent) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    Event e = make_event(SourceType::browser, EventType::visited, at("2026-03-02T10:00:00Z"));
    e.url = "https://p" + std::to_string(i) + ".example/";
    e.extracted_text = "Due 2026-06-1" + std::to_string(i) + " for this page";
    ids.push_back(record(std::move(e)));
  }
  // `handled` is the number of pages whose id is above the mark. A leading plus is accepted, so
  // `+` and the first id leave two pages; the second id leaves one, the third none, and -7 lies
  // below them all.
  struct Case {
    std::string mark;
    std::size_t handled;
  } cases[] = {
      {"not a number", 3},
      {"99999999999999999999", 3},  // does not fit
      {"", 3},
      {" 1", 3},
      {"+-1", 3},
      {"+" + std::to_string(ids[0]), 2},
      {std::to_string(ids[1]), 1},
      {"-7", 3},
      {std::to_string(ids[2]), 0},
  };
  for (const Case& c : cases) {
    // Each case sets the mark itself, so the cases do not depend on the order they run in. After
    // each the mark is back at the third page, also where nothing was handled.
    ASSERT_TRUE(db.store.kv_set(kDatesMarkKey, c.mark));
    EXPECT_EQ(pass(), c.handled) << "mark " << c.mark;
    EXPECT_EQ(db.store.kv_get(kDatesMarkKey).value(), std::to_string(ids[2])) << c.mark;
  }
  // Each date was stored once however often its page was read.
  EXPECT_EQ(count("SELECT count(*) FROM file_dates"), 3);
}

// The pass reads under the engine's mutex, works without it, then takes it again to write.
// Whatever changes in between is what gets written: each row and date is what a pass run
// at the time of writing would give.
TEST_F(LibraryPassTest, ChangesBetweenReadingAndWritingAreWrittenAsTheyAreThen) {
  const fs::path gains_text = documents / "scan.pdf";
  const fs::path deleted = documents / "gone.pdf";
  const fs::path downloaded = downloads / "sheet.xlsx";
  const fs::path unchanged = documents / "notes.txt";
  const std::int64_t gains_id = record_file(SourceType::file, EventType::created, gains_text);
  const std::int64_t deleted_id = record_file(SourceType::file, EventType::created, deleted);
  record_file(SourceType::file, EventType::created, downloaded);
  record_file(SourceType::file, EventType::created, unchanged, "Meeting notes from Tuesday");
  auto page = [&](std::string text) {
    Event e = make_event(SourceType::browser, EventType::visited, at("2026-03-02T10:00:00Z"));
    // The number of events so far makes each URL different, so that the pages do not share a
    // `source_ref`.
    e.url = "https://p" + std::to_string(count("SELECT count(*) FROM events")) + ".example/";
    e.extracted_text = std::move(text);
    return record(std::move(e));
  };
  const std::int64_t edited_page = page("Renews on 2026-07-01 for another year");
  const std::int64_t deleted_page = page("Expires 2026-08-01 at noon sharp");
  const std::int64_t kept_page = page("Deadline 2026-09-01 for the taxes");

  int calls = 0;
  const WithStore with_store = [&](const std::function<void(Store&)>& work) {
    // For a batch this small the first call reads and the second writes. Changing the store before
    // `work` runs in the second call therefore hits the moment when the rows have been worked out
    // but not yet written.
    if (++calls == 2) {
      // Between the reading and the writing.
      set_text(gains_id, std::string(kInvoiceText));
      ASSERT_TRUE(db.store.conn().execute("DELETE FROM events WHERE id = ?1", deleted_id));
      Event dl =
          make_event(SourceType::download, EventType::downloaded, at("2026-03-02T11:00:00Z"));
      dl.file_path = downloaded.string();
      dl.url = "https://cdn.example.net/sheet.xlsx";
      record(dl);
      set_text(edited_page, "Renews on 2026-12-01 for another year");
      ASSERT_TRUE(db.store.conn().execute("DELETE FROM events WHERE id = ?1", deleted_page));
    }
    work(db.store);
  };
  // Seven items were read, four paths and three pages, and the expected 6 is four paths plus two
  // pages, as one page is gone. The path whose only event was deleted ends without a row all the
  // same.
  EXPECT_EQ(library_pass_in_steps(with_store, 400, folders), 4u + 2u);
  EXPECT_EQ(calls, 2);

  FileInfo invoice = row(gains_text);
  EXPECT_EQ(invoice.category, "invoices");
  EXPECT_TRUE(invoice.has_text);
  EXPECT_FALSE(has_row(deleted));
  EXPECT_EQ(row(downloaded).host, "cdn.example.net");
  EXPECT_TRUE(row(unchanged).has_text);
  // The invoice's date, the edited page's new date, nothing of the deleted page.
  EXPECT_EQ(count("SELECT count(*) FROM file_dates"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE event_id = " + std::to_string(gains_id) +
                  " AND date = '2026-04-15'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE event_id = " +
                  std::to_string(edited_page) + " AND date = '2026-12-01'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE event_id = " + std::to_string(kept_page) +
                  " AND date = '2026-09-01'"),
            1);
  // The mark still reaches the last page, past the deleted one, so a page that vanished in between
  // does not hold it back.
  EXPECT_EQ(db.store.kv_get(kDatesMarkKey).value(), std::to_string(kept_page));

  // Nothing is left over for the next pass, which needs the store only once.
  calls = 0;
  // With nothing to read there is nothing to write, so the pass ends after its first hold and an
  // idle worker takes the mutex once.
  EXPECT_EQ(library_pass_in_steps(with_store, 400, folders), 0u);
  EXPECT_EQ(calls, 1);
}

// Every row of the library's two tables, as text, without the time of writing.
std::vector<std::string> library_rows(Store& store) {
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT path, event_id, name, ext, category, confidence, size, mtime, host, has_text, "
        "sensitive FROM file_info ORDER BY path",
        "SELECT source_ref, event_id, label, date, amount, snippet FROM file_dates "
        "ORDER BY source_ref, date, label"}) {
    // The fixed sort order makes two runs comparable even if they inserted the rows in a different
    // order. The ids of `file_dates` are left out for the same reason.
    auto stmt = store.conn().prepare(sql);
    EXPECT_TRUE(stmt);
    while (stmt && stmt->step().value_or(false)) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt->handle()); ++c)
        row += (stmt->is_null(c) ? "-" : stmt->text(c)) + "|";
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// A batch of a few hundred paths and pages is read and written a hundred of each at a time,
// with other work on the store in between: it must come out as batches small enough to be
// read and written in one go, no row lost or written twice, changes in between included.
TEST_F(LibraryPassTest, AFewHundredPathsAndPagesComeOutAsInBatchesOfOneHold) {
  constexpr int kPaths = 350;
  constexpr int kPages = 250;
  const fs::path dirs[] = {downloads, desktop, documents};
  const char* const exts[] = {"pdf", "txt", "jpg", "docx"};
  // The number in the name keeps the paths distinct, while the remainders by 3 and 4 spread them
  // over all twelve pairs of folder and extension.
  auto path_of = [&](int i) {
    return dirs[i % 3] / ("file " + std::to_string(i) + "." + exts[i % 4]);
  };
  std::vector<std::int64_t> path_events, pages;
  for (int i = 0; i < kPaths; ++i) {
    const fs::path path = path_of(i);
    // Sizes grow with `i`, so a size written to the wrong path would show when the rows are
    // compared.
    if (i % 7 != 0) write_file(path, std::string(10 + i, 'x'));  // every seventh is gone
    if (i % 5 == 0) {
      Event dl =
          make_event(SourceType::download, EventType::downloaded, at("2026-03-02T09:00:00Z"));
      dl.file_path = path.string();
      dl.url = "https://cdn" + std::to_string(i % 3) + ".example.net/f";
      dl.metadata = Json{{"referrer", "https://mail" + std::to_string(i % 2) + ".example/"}};
      record(dl);
    }
    std::optional<std::string> text;
    if (i % 4 == 0) text = "Invoice " + std::to_string(i) + ". Payment due: 15/04/2026.";
    // Replaces the invoice text where both conditions hold, as for 0 and 44, so the card number is
    // the whole text there.
    if (i % 11 == 0) text = "Your Visa card 4111 1111 1111 1111 was charged.";
    path_events.push_back(record_file(SourceType::file, EventType::modified, path, text));
    // Recording pages between the paths mixes their event ids, so neither kind occupies one
    // unbroken range.
    if (i < kPages) {
      Event page = make_event(SourceType::browser, EventType::visited, at("2026-03-02T10:00:00Z"));
      page.url = "https://page" + std::to_string(i) + ".example/";
      // The days run from 10 to 27, so each is a valid two-digit day in July.
      page.extracted_text =
          "Renews on 2026-07-" + std::to_string(10 + i % 18) + " for page " + std::to_string(i);
      pages.push_back(record(std::move(page)));
    }
  }

  // After the first hundred are written, a path and a page of the last hundred change.
  int calls = 0;
  const WithStore with_store = [&](const std::function<void(Store&)>& work) {
    // 350 paths take four reads of up to a hundred, so call 5 writes the first hundred and call 6
    // comes just before the second write. Path 345 and page 245 were read by then but belong to
    // the last portions, still to be written.
    if (++calls == 6) {
      set_text(path_events[kPaths - 5], std::string(kInvoiceText));
      set_text(pages[kPages - 5], "Renews on 2026-12-01 for the last pages");
    }
    work(db.store);
  };
  // The batch bounds paths and pages separately, so 1000 leaves room for all 350 and all 250 in
  // one call.
  EXPECT_EQ(library_pass_in_steps(with_store, 1000, folders), std::size_t{kPaths + kPages});
  EXPECT_GE(calls, 8);  // four holds to read, four to write
  EXPECT_EQ(library_pass_in_steps(with_store, 1000, folders), 0u);
  const std::vector<std::string> in_steps = library_rows(db.store);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), kPaths);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE source_ref LIKE 'https://page%'"), kPages);
  EXPECT_TRUE(row(path_of(kPaths - 5)).has_text);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates WHERE date = '2026-12-01'"), 1);

  // Clearing both tables and the mark makes all the paths and pages new again while the events,
  // with their changes, stay. The same input then goes through the plain pass.
  ASSERT_TRUE(
      db.store.conn().exec("DELETE FROM file_info; DELETE FROM file_dates;"
                           "DELETE FROM kv WHERE key = 'lib:dates_mark';"));
  // Each call takes up to a hundred paths and a hundred pages: 200, 200, 150 and 50, which makes
  // 600, then 0 ends the loop.
  std::size_t handled = 0;
  while (std::size_t n = pass(100)) handled += n;
  EXPECT_EQ(handled, std::size_t{kPaths + kPages});
  EXPECT_EQ(library_rows(db.store), in_steps);
}

// Progress counts once the mark is stored. If its write fails the page is reported as not handled,
// so a worker that repeats until 0 stops instead of reading the same page over and over, and the
// missing mark leaves the page for a later pass.
TEST_F(LibraryPassTest, FailedMarkWriteCountsNothing) {
  Event e = make_event(SourceType::note, EventType::modified, at("2026-03-02T10:00:00Z"));
  e.extracted_text = "Deadline 2026-09-01 for the tax forms";
  record(e);
  ASSERT_TRUE(db.store.conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(db.store.kv_get(kDatesMarkKey).value());
}

}  // namespace
}  // namespace vellumark
