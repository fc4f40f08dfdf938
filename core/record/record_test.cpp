#include "core/record/record.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/engine/engine.h"
#include "core/record/deletion.h"
#include "core/record/redact.h"
#include "core/store/deferred_full_text.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

constexpr std::int64_t kT0 = 1'770'000'000'000LL;
constexpr std::int64_t kMinute = 60'000;

DateTime at(std::int64_t ms) {
  return DateTime(std::chrono::milliseconds(ms));
}

Event make(SourceType source, EventType kind, std::int64_t minute = 0) {
  Event e;
  e.timestamp_start = at(kT0 + minute * kMinute);
  e.source_type = source;
  e.event_type = kind;
  e.platform = Platform::macos;
  return e;
}

Event page(std::string url, std::int64_t minute, std::optional<std::string> title = "Page") {
  Event e = make(SourceType::browser, EventType::visited, minute);
  e.url = std::move(url);
  e.window_title = std::move(title);
  e.application_key = "com.example.browser";
  return e;
}

Event app_switch(std::string key, std::optional<std::string> title, std::int64_t minute) {
  Event e = make(SourceType::application, EventType::switched, minute);
  e.application_key = std::move(key);
  e.application_name = "Name of " + *e.application_key;
  e.window_title = std::move(title);
  return e;
}

class RecordTest : public ::testing::Test {
 protected:
  RecordTest() : engine_(make_engine(t_)) {}

  static Engine make_engine(testing::TestStore& t) {
    auto engine = Engine::create(std::move(t.store), nullptr);
    if (!engine) throw std::runtime_error(to_string(engine.error()));
    return std::move(*engine);
  }

  void set(const std::function<void(PrivacySettings&)>& change) {
    PrivacySettings s = engine_.settings();
    change(s);
    ASSERT_TRUE(engine_.save_settings(std::move(s)));
  }

  RecordOutcome record(Event e, DateTime now = at(kT0 + 1000 * kMinute)) {
    auto outcome = engine_.record(std::move(e), now);
    EXPECT_TRUE(outcome) << to_string(outcome.error());
    return outcome ? *outcome : RecordOutcome{RecordOutcome::Dropped{}};
  }

  // The id of a stored outcome (0 when dropped).
  std::int64_t stored(Event e) {
    RecordOutcome out = record(std::move(e));
    EXPECT_FALSE(out.dropped());
    return out.stored() ? out.stored()->id : 0;
  }

  Event row(std::int64_t id) {
    auto stmt =
        conn().prepare("SELECT " + std::string(kEventColumns) + " FROM events WHERE id = ?");
    EXPECT_TRUE(stmt && stmt->bind(1, id) && stmt->step().value_or(false)) << id;
    return Event::from_row(*stmt).value();
  }

  std::int64_t count_events() { return conn().query_int("SELECT count(*) FROM events")->value(); }
  std::int64_t embedded(std::int64_t id) {
    return conn().query_int("SELECT embedded FROM events WHERE id = ?", id)->value();
  }
  void mark_embedded(std::int64_t id) {
    ASSERT_TRUE(conn().execute("UPDATE events SET embedded = 1 WHERE id = ?", id));
  }

  Connection& conn() { return engine_.store().conn(); }
  fs::path data_dir() { return engine_.store().data_dir(); }

  testing::TestStore t_;
  Engine engine_;
};

// ---- What is recorded at all ----

TEST(PrivacyGates, DropWhatTheSettingsExclude) {
  using Change = std::function<void(PrivacySettings&)>;
  using Shape = std::function<void(Event&)>;
  auto none = [](auto&) {};
  const DateTime now = at(kT0);
  struct Case {
    const char* name;
    SourceType source;
    Change settings;
    Shape event;
    bool recorded;
  } cases[] = {
      {"memory off drops even system events", SourceType::system,
       [](PrivacySettings& s) { s.memory_on = false; }, none, false},
      {"paused", SourceType::system,
       [&](PrivacySettings& s) { s.paused_until = now + std::chrono::milliseconds(1); }, none,
       false},
      {"resumes at exactly the pause's end", SourceType::system,
       [&](PrivacySettings& s) { s.paused_until = now; }, none, true},
      {"browser off", SourceType::browser, [](PrivacySettings& s) { s.capture_browser = false; },
       none, false},
      {"files off", SourceType::document, [](PrivacySettings& s) { s.capture_files = false; }, none,
       false},
      {"downloads off", SourceType::download,
       [](PrivacySettings& s) { s.capture_downloads = false; }, none, false},
      {"screenshots off", SourceType::screenshot,
       [](PrivacySettings& s) { s.screenshot_mode = ScreenshotMode::off; }, none, false},
      {"copied pictures off by default", SourceType::clipboard, none,
       [](Event& e) { e.screenshot_reference = "/tmp/p.png"; }, false},
      {"copied text off", SourceType::clipboard,
       [](PrivacySettings& s) { s.remember_copied_text = false; }, none, false},
      {"copied pictures do not follow the copied-text switch", SourceType::clipboard,
       [](PrivacySettings& s) {
         s.remember_copied_text = false;
         s.clipboard_screenshots = true;
       },
       [](Event& e) { e.screenshot_reference = "/tmp/p.png"; }, true},
      {"notes off", SourceType::note, [](PrivacySettings& s) { s.capture_notes = false; }, none,
       false},
      {"applications have no switch", SourceType::application,
       [](PrivacySettings& s) { s.capture_browser = s.capture_files = s.capture_notes = false; },
       none, true},
      {"excluded app key in any case", SourceType::application, none,
       [](Event& e) { e.application_key = "COM.1Password.1Password"; }, false},
      {"excluded app by its name", SourceType::application, none,
       [](Event& e) {
         e.application_key = "com.proton.pass";
         e.application_name = "Proton Pass";
       },
       false},
      {"a key that only contains an excluded one", SourceType::application, none,
       [](Event& e) { e.application_key = "com.1password.1password.helper"; }, true},
      {"sub-domain of an excluded site", SourceType::browser, none,
       [](Event& e) { e.url = "https://secure.Chase.com/login"; }, false},
      {"host that only ends with the same letters", SourceType::browser, none,
       [](Event& e) { e.url = "https://notchase.com/"; }, true},
      {"excluded path", SourceType::file, none,
       [](Event& e) { e.file_path = "/Users/me/project/node_modules/x.js"; }, false},
      {"user's excluded folder", SourceType::download,
       [](PrivacySettings& s) { s.excluded_folders = {"/Users/me/Taxes"}; },
       [](Event& e) { e.file_path = "/users/me/taxes/2025.pdf"; }, false},
      {"incognito window", SourceType::browser, none,
       [](Event& e) { e.window_title = "Search - Google Chrome (INCOGNITO)"; }, false},
      {"incognito in the middle", SourceType::browser, none,
       [](Event& e) { e.window_title = "Page - Incognito - Browser"; }, false},
      {"an editor document named inprivate", SourceType::application, none,
       [](Event& e) { e.window_title = "notes-InPrivate.txt — Editor"; }, false},
      {"private browsing at the end", SourceType::browser, none,
       [](Event& e) { e.window_title = "Page Private Browsing"; }, false},
      {"private browsing after an em dash", SourceType::browser, none,
       [](Event& e) { e.window_title = "Page \u2014 Private Browsing – Browser"; }, false},
      {"private browsing in parentheses", SourceType::screenshot, none,
       [](Event& e) { e.window_title = "Page (Private Browsing) x"; }, false},
      {"ordinary title", SourceType::browser, none,
       [](Event& e) { e.window_title = "Private browsing explained - Wiki page"; }, true},
  };
  for (const auto& c : cases) {
    PrivacySettings s;
    c.settings(s);
    Event e = make(c.source, EventType::opened);
    c.event(e);
    EXPECT_EQ(passes_privacy_gates(s, e, now), c.recorded) << c.name;
  }
}

TEST_F(RecordTest, ADroppedCopiedPictureIsRemovedOnlyFromTheClipboardFolder) {
  set([](PrivacySettings& s) { s.clipboard_screenshots = true; });
  const fs::path inside = clipboard_dir(data_dir()) / "copy-1.png";
  const fs::path outside = data_dir() / "Pictures" / "mine.png";
  const fs::path database = data_dir() / "memory.sqlite";
  write_file(inside, "png");
  write_file(outside, "png");
  auto copied = [](const fs::path& p) {
    Event e = make(SourceType::clipboard, EventType::copied);
    e.screenshot_reference = p.string();
    e.application_key = "com.bitwarden.desktop";  // excluded
    return e;
  };
  EXPECT_TRUE(record(copied(inside)).dropped());
  EXPECT_TRUE(record(copied(outside)).dropped());
  EXPECT_TRUE(record(copied(clipboard_dir(data_dir()) / ".." / ".." / "memory.sqlite")).dropped());
  // A link planted in the clipboard folder is not followed out of it.
  fs::create_directory_symlink(outside.parent_path(), clipboard_dir(data_dir()) / "link");
  EXPECT_TRUE(record(copied(clipboard_dir(data_dir()) / "link" / "mine.png")).dropped());
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(database));
  EXPECT_EQ(count_events(), 0);

  // A recorded copy keeps its picture.
  write_file(inside, "png");
  Event kept = copied(inside);
  kept.application_key.reset();
  EXPECT_FALSE(record(std::move(kept)).dropped());
  EXPECT_TRUE(fs::exists(inside));
}

// ---- What a recorded event keeps ----

TEST_F(RecordTest, CleansUrlsTitlesAndTextAndFlagsWhatChanged) {
  Event e = page("https://user:pw@example.com/cb?code=123&q=ok#access_token=x", 0,
                 "Card 4111 1111 1111 1111");
  e.extracted_text = "my password: hunter2";
  e.metadata = Json{{"source_url", "https://example.com/?token=abc"},
                    {"referrer", "https://ref.example.com/?sid=9&page=2"},
                    {"other", "https://example.com/?token=keep-untouched"}};
  Event stored_row = row(stored(std::move(e)));
  EXPECT_EQ(stored_row.url, "https://example.com/cb?q=ok");
  EXPECT_EQ(stored_row.window_title, "Card [number removed]");
  EXPECT_EQ(stored_row.extracted_text, "my password: [removed]");
  EXPECT_EQ(stored_row.sensitivity_flags, kFlagUrlCleaned | kFlagTitleRedacted);
  EXPECT_EQ((*stored_row.metadata)["source_url"], "https://example.com/");
  EXPECT_EQ((*stored_row.metadata)["referrer"], "https://ref.example.com/?page=2");
  EXPECT_EQ((*stored_row.metadata)["other"], "https://example.com/?token=keep-untouched");

  // Metadata addresses alone are enough for the flag; clean text sets none.
  Event only_meta = page("https://example.com/clean", 100);
  only_meta.metadata = Json{{"referrer", "https://a.example/?jwt=1"}};
  EXPECT_EQ(row(stored(std::move(only_meta))).sensitivity_flags, kFlagUrlCleaned);
  Event clean = page("https://example.com/other", 200);
  clean.extracted_text = "nothing secret";
  EXPECT_EQ(row(stored(std::move(clean))).sensitivity_flags, 0u);
}

TEST_F(RecordTest, KeepsFlagBitsTheEventAlreadyCarries) {
  Event e = page("https://example.com/?token=1", 0);
  e.sensitivity_flags = 64;
  EXPECT_EQ(row(stored(std::move(e))).sensitivity_flags, 64u | kFlagUrlCleaned);
}

TEST_F(RecordTest, WindowTitlesOffRemovesOnlyApplicationTitles) {
  set([](PrivacySettings& s) { s.capture_window_titles = false; });
  EXPECT_EQ(row(stored(app_switch("com.example.mail", "Inbox", 0))).window_title, std::nullopt);
  EXPECT_EQ(row(stored(page("https://example.com/", 1, "Kept"))).window_title, "Kept");
}

TEST_F(RecordTest, MetadataOnlyScreenshotsAreStoredWithoutTextOrJob) {
  set([](PrivacySettings& s) { s.screenshot_mode = ScreenshotMode::metadata_only; });
  Event shot = make(SourceType::screenshot, EventType::captured);
  shot.screenshot_reference = "/Users/me/Desktop/Screen.png";
  shot.extracted_text = "what was on screen";
  RecordOutcome out = record(std::move(shot));
  ASSERT_TRUE(out.stored());
  EXPECT_EQ(out.stored()->job, std::nullopt);
  Event r = row(out.stored()->id);
  EXPECT_EQ(r.extracted_text, std::nullopt);
  EXPECT_EQ(r.sensitivity_flags, kFlagScreenshotTextWithheld);
}

// ---- Context for screenshots and copies ----

// Also on a store without the index of browser rows by their end (one of a later version
// that has none): the same question is asked without it.
class BorrowTest : public RecordTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BorrowTest, ScreenshotsBorrowTheFrontApplicationAndTheOpenPage) {
  if (!GetParam()) ASSERT_TRUE(conn().exec("DROP INDEX idx_events_browser_end"));
  std::int64_t page_id = stored(page("https://docs.example.com/guide", 0, "The Guide"));
  stored(app_switch("com.example.editor", "draft.txt", 1));
  stored(app_switch("com.example.later", "future", 10));  // after the screenshot

  Event shot = make(SourceType::screenshot, EventType::captured, 2);
  shot.screenshot_reference = "/Users/me/Desktop/shot.png";
  shot.application_name = "replaced with the borrowed key's name";
  shot.metadata = Json::array({1});  // not an object: replaced
  Event r = row(stored(std::move(shot)));
  EXPECT_EQ(r.application_key, "com.example.editor");
  EXPECT_EQ(r.application_name, "Name of com.example.editor");
  EXPECT_EQ(r.window_title, "draft.txt");
  EXPECT_EQ(r.url, "https://docs.example.com/guide");
  EXPECT_EQ(*r.metadata, (Json{{"context_url", "https://docs.example.com/guide"},
                               {"context_title", "The Guide"},
                               {"context_event_id", page_id}}));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheIndex, BorrowTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Indexed" : "NoIndex"; });

TEST_F(RecordTest, CopiesKeepTheirOwnDetailsAndIgnoreOldPages) {
  stored(page("https://old.example.com/", 0, "Old"));
  stored(app_switch("com.example.editor", "draft.txt", 1));

  Event copy = make(SourceType::clipboard, EventType::copied, 4);  // page ended 4 minutes ago
  copy.extracted_text = "copied words";
  copy.application_key = "com.example.terminal";
  copy.window_title = "shell";
  copy.metadata = Json{{"kind", "text"}};
  Event r = row(stored(std::move(copy)));
  EXPECT_EQ(r.application_key, "com.example.terminal");
  EXPECT_EQ(r.application_name, std::nullopt);
  EXPECT_EQ(r.window_title, "shell");
  EXPECT_EQ(r.url, std::nullopt);
  EXPECT_EQ(*r.metadata, (Json{{"kind", "text"}}));
}

TEST_F(RecordTest, APageStillOpenWithinThreeMinutesGivesContext) {
  Event long_visit = page("https://long.example.com/", 0, "Long read");
  long_visit.timestamp_end = at(kT0 + 8 * kMinute);
  std::int64_t id = stored(std::move(long_visit));
  Event copy = make(SourceType::clipboard, EventType::copied, 11);
  copy.extracted_text = "a quote";
  copy.url = "https://own.example.com/";
  Event r = row(stored(std::move(copy)));
  EXPECT_EQ(r.url, "https://own.example.com/");  // its own URL stays
  EXPECT_EQ((*r.metadata)["context_event_id"], id);
}

// ---- Notes ----

Event note(const char* app, const char* id, std::int64_t minute, const char* text) {
  Event e = make(SourceType::note, EventType::modified, minute);
  e.window_title = "Shopping";
  e.extracted_text = text;
  e.metadata = Json{{"notes_app", app}, {"note_id", id}};
  return e;
}

TEST_F(RecordTest, ANewVersionOfANoteReplacesTheEarlierRows) {
  std::int64_t first = stored(note("notes", "n1", 0, "milk"));
  std::int64_t other = stored(note("notes", "n2", 1, "eggs"));
  RecordOutcome out = record(note("notes", "n1", 2, "milk, bread"));
  ASSERT_TRUE(out.stored());
  EXPECT_EQ(out.stored()->job, std::nullopt);
  EXPECT_NE(out.stored()->id, first);
  EXPECT_EQ(count_events(), 2);
  Event r = row(out.stored()->id);
  EXPECT_EQ(r.extracted_text, "milk, bread");
  EXPECT_EQ(r.sensitivity_flags, kFlagNote);
  EXPECT_EQ(row(other).extracted_text, "eggs");

  // Without both identifiers a note is simply inserted, never merged.
  Event loose = make(SourceType::note, EventType::modified, 3);
  loose.metadata = Json{{"notes_app", "notes"}, {"note_id", 7}};
  stored(std::move(loose));
  stored(make(SourceType::note, EventType::modified, 3));
  EXPECT_EQ(count_events(), 4);
}

// One row whose metadata is not JSON (written by hand, or damaged) must not stop every later
// note from being recorded or deleted.
TEST_F(RecordTest, ANoteRowWithBrokenMetadataDoesNotStopLaterNotes) {
  std::int64_t broken = stored(note("notes", "n1", 0, "milk"));
  ASSERT_TRUE(conn().execute("UPDATE events SET metadata = '{not json' WHERE id = ?", broken));
  stored(note("notes", "n2", 1, "eggs"));
  RecordOutcome out = record(note("notes", "n2", 2, "eggs, flour"));
  ASSERT_TRUE(out.stored());
  EXPECT_EQ(count_events(), 2);  // the broken row and the new version
  EXPECT_EQ(row(out.stored()->id).extracted_text, "eggs, flour");
  auto deleted = delete_note(engine_.store(), "notes", "n2");
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 1u);
  EXPECT_EQ(count_events(), 1);  // the broken row belongs to no note and stays
}

TEST_F(RecordTest, AFailedNoteInsertKeepsTheEarlierVersion) {
  std::int64_t first = stored(note("notes", "n1", 0, "milk"));
  ASSERT_TRUE(conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END;"));
  auto out = engine_.record(note("notes", "n1", 2, "milk, bread"), at(kT0));
  ASSERT_FALSE(out);
  EXPECT_NE(to_string(out.error()).find("disk full"), std::string::npos);
  ASSERT_TRUE(conn().exec("DROP TRIGGER refuse"));
  EXPECT_EQ(row(first).extracted_text, "milk");
}

TEST_F(RecordTest, RecordingCanBeGroupedIntoTheCallersTransaction) {
  std::int64_t first = stored(note("notes", "n1", 0, "milk"));
  auto tx = Transaction::begin(conn());
  ASSERT_TRUE(tx);
  stored(page("https://example.com/", 1));
  ASSERT_TRUE(conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON events WHEN new.source = 'note' BEGIN SELECT "
      "RAISE(ABORT, 'disk full'); END;"));
  EXPECT_FALSE(engine_.record(note("notes", "n1", 2, "milk, bread"), at(kT0)));
  ASSERT_TRUE(conn().exec("DROP TRIGGER refuse"));
  // Only the failed replacement was undone; the caller's transaction goes on.
  EXPECT_EQ(row(first).extracted_text, "milk");
  std::int64_t replaced = stored(note("notes", "n1", 3, "milk, eggs"));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count_events(), 2);
  EXPECT_EQ(row(replaced).extracted_text, "milk, eggs");
}

// ---- Merging repeats ----

TEST_F(RecordTest, RepeatVisitsMergeWithinThirtyMinutes) {
  std::int64_t id = stored(page("https://example.com/a", 0));
  EXPECT_EQ(stored(page("https://example.com/a", 20)), id);
  Event r = row(id);
  EXPECT_EQ(r.timestamp_end, at(kT0 + 20 * kMinute));
  EXPECT_EQ(r.timestamp_start, at(kT0));
  // Measured from the end of the merged visit, the next one is again within the window.
  EXPECT_EQ(stored(page("https://example.com/a", 45)), id);
  EXPECT_NE(stored(page("https://example.com/a", 80)), id);
  EXPECT_NE(stored(page("https://example.com/b", 81)), id);
  EXPECT_EQ(count_events(), 3);
}

TEST_F(RecordTest, VisitsMergeOnTheCleanedUrl) {
  std::int64_t id = stored(page("https://example.com/a?token=1", 0));
  EXPECT_EQ(stored(page("https://example.com/a?token=2", 5)), id);
}

TEST_F(RecordTest, ApplicationSwitchesMergeOnlyIntoTheNewestApplicationRow) {
  std::int64_t mail = stored(app_switch("com.example.mail", "Inbox", 0));
  EXPECT_EQ(stored(app_switch("com.example.mail", "Inbox", 5)), mail);
  std::int64_t other_title = stored(app_switch("com.example.mail", "Draft", 6));
  EXPECT_NE(other_title, mail);
  // The mail/Inbox row is no longer the newest application event.
  EXPECT_NE(stored(app_switch("com.example.mail", "Inbox", 7)), mail);
  // Titles that are both absent match; past ten minutes nothing merges.
  std::int64_t untitled = stored(app_switch("com.example.term", std::nullopt, 8));
  EXPECT_EQ(stored(app_switch("com.example.term", std::nullopt, 18)), untitled);
  EXPECT_NE(stored(app_switch("com.example.term", std::nullopt, 29)), untitled);
}

TEST_F(RecordTest, FileChangesMergeIntoTheLatestChangeOfThePath) {
  auto change = [](EventType kind, std::int64_t minute) {
    Event e = make(SourceType::file, kind, minute);
    e.file_path = "/Users/me/notes.md";
    return e;
  };
  std::int64_t created = stored(change(EventType::created, 0));
  EXPECT_EQ(stored(change(EventType::modified, 10)), created);
  EXPECT_NE(stored(change(EventType::modified, 30)), created);
  std::int64_t opened = stored(change(EventType::opened, 31));
  EXPECT_NE(stored(change(EventType::opened, 32)), opened);  // only modifications merge
}

// The window runs from where the row now ends, which each merge moves on: a file saved every
// ten minutes stays one row long after its start left the window.
TEST_F(RecordTest, FileChangesKeepMergingWhileEachFollowsTheRowsEnd) {
  auto change = [](std::int64_t minute) {
    Event e = make(SourceType::file, EventType::modified, minute);
    e.file_path = "/Users/me/draft.md";
    return e;
  };
  const std::int64_t id = stored(change(0));
  for (std::int64_t minute : {10, 20, 30}) EXPECT_EQ(stored(change(minute)), id) << minute;
  EXPECT_NE(stored(change(50)), id);
}

TEST_F(RecordTest, AMergeRefreshesTheEmbeddingOnlyWhenTheTextChanges) {
  std::int64_t id = stored(page("https://example.com/a", 0, "First"));
  mark_embedded(id);
  stored(page("https://example.com/a", 1, "First"));
  EXPECT_EQ(embedded(id), 1);
  stored(page("https://example.com/a", 2, std::nullopt));
  EXPECT_EQ(embedded(id), 1);
  EXPECT_EQ(row(id).window_title, "First");

  stored(page("https://example.com/a", 3, "Second"));
  EXPECT_EQ(embedded(id), 0);
  EXPECT_EQ(row(id).window_title, "Second");

  mark_embedded(id);
  Event with_text = page("https://example.com/a", 4, "Second");
  with_text.extracted_text = "the page's words";
  stored(std::move(with_text));
  EXPECT_EQ(embedded(id), 0);
  EXPECT_EQ(row(id).extracted_text, "the page's words");
}

TEST_F(RecordTest, AMergeAddsTheNewFlagBitsAndKeepsTheRest) {
  Event first = page("https://example.com/a", 0, "Plain");
  first.metadata = Json{{"kept", true}};
  std::int64_t id = stored(std::move(first));
  Event again = page("https://example.com/a", 1, "pin: 1234");
  again.metadata = Json{{"ignored", true}};
  again.application_key = "com.other.browser";
  stored(std::move(again));
  Event r = row(id);
  EXPECT_EQ(r.sensitivity_flags, kFlagTitleRedacted);
  EXPECT_EQ(r.window_title, "pin: [removed]");
  EXPECT_EQ(*r.metadata, (Json{{"kept", true}}));
  EXPECT_EQ(r.application_key, "com.example.browser");
}

// ---- Follow-up work ----

TEST_F(RecordTest, StoredEventsGetTheFollowUpWorkTheyNeed) {
  struct Case {
    const char* name;
    std::function<void(PrivacySettings&)> settings;
    std::function<Event()> event;
    std::optional<EnrichKind> job;
  } cases[] = {
      {"downloaded pdf", [](PrivacySettings&) {},
       [] {
         Event e = make(SourceType::download, EventType::downloaded);
         e.file_path = "/Users/me/Downloads/Invoice.PDF";
         return e;
       },
       EnrichKind::DocumentText},
      {"pdf with its text already", [](PrivacySettings&) {},
       [] {
         Event e = make(SourceType::download, EventType::downloaded);
         e.file_path = "/Users/me/Downloads/Invoice2.pdf";
         e.extracted_text = "Total due";
         return e;
       },
       std::nullopt},
      {"extraction switched off", [](PrivacySettings& s) { s.extract_document_text = false; },
       [] {
         Event e = make(SourceType::document, EventType::opened);
         e.file_path = "/Users/me/a.docx";
         return e;
       },
       std::nullopt},
      {"a closed document", [](PrivacySettings&) {},
       [] {
         Event e = make(SourceType::file, EventType::closed);
         e.file_path = "/Users/me/b.txt";
         return e;
       },
       std::nullopt},
      {"a file kind without text", [](PrivacySettings&) {},
       [] {
         Event e = make(SourceType::file, EventType::created);
         e.file_path = "/Users/me/c.zip";
         return e;
       },
       std::nullopt},
      {"a screenshot", [](PrivacySettings&) {},
       [] {
         Event e = make(SourceType::screenshot, EventType::captured);
         e.screenshot_reference = "/Users/me/Desktop/s.png";
         return e;
       },
       EnrichKind::PictureText},
      {"a copied picture with screenshots off",
       [](PrivacySettings& s) {
         s.screenshot_mode = ScreenshotMode::off;
         s.clipboard_screenshots = true;
       },
       [] {
         Event e = make(SourceType::clipboard, EventType::copied);
         e.screenshot_reference = "/tmp/copied.png";
         return e;
       },
       std::nullopt},
      {"a page", [](PrivacySettings&) {}, [] { return page("https://example.com/x.pdf", 0); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    set([](PrivacySettings& s) { s = PrivacySettings(); });
    set(c.settings);
    Event e = c.event();
    std::string expected_path =
        e.source_type == SourceType::screenshot || e.source_type == SourceType::clipboard
            ? e.screenshot_reference.value_or("")
            : e.file_path.value_or("");
    RecordOutcome out = record(std::move(e));
    ASSERT_TRUE(out.stored()) << c.name;
    if (!c.job) {
      EXPECT_EQ(out.stored()->job, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(out.stored()->job) << c.name;
    EXPECT_EQ(*out.stored()->job, (EnrichJob{*c.job, out.stored()->id, expected_path})) << c.name;
  }
}

TEST_F(RecordTest, AMergedFileChangeGetsItsJobForTheMergedRow) {
  Event first = make(SourceType::file, EventType::created, 0);
  first.file_path = "/Users/me/report.md";
  std::int64_t id = stored(std::move(first));
  Event change = make(SourceType::file, EventType::modified, 5);
  change.file_path = "/Users/me/report.md";
  RecordOutcome out = record(std::move(change));
  ASSERT_TRUE(out.stored() && out.stored()->job);
  EXPECT_EQ(out.stored()->id, id);
  EXPECT_EQ(*out.stored()->job, (EnrichJob{EnrichKind::DocumentText, id, "/Users/me/report.md"}));
}

// ---- The word index ----

// After every kind of write to events (new rows, merges that change the text and merges that
// do not, a replaced note, a redaction, a deletion, a batch rolled back) the index's own check
// passes and each search finds what an index built afresh from the rows finds. Batches are
// written both ways: entries made by the row triggers at once, and deferred to the batch's
// end as the ingest worker writes them, where a batch also changes and deletes rows that
// had entries before it.
class WordIndexTest : public RecordTest, public ::testing::WithParamInterface<bool> {
 protected:
  struct Batch {
    std::optional<Transaction> tx;
  };
  Batch begin() {
    Batch batch;
    auto tx = Transaction::begin(conn());
    EXPECT_TRUE(tx);
    if (tx) batch.tx.emplace(std::move(*tx));
    if (GetParam()) EXPECT_TRUE(defer_full_text(conn()));
    return batch;
  }
  void commit(Batch& batch) {
    if (GetParam()) {
      auto written = write_deferred_full_text(conn());
      ASSERT_TRUE(written) << to_string(written.error());
    }
    ASSERT_TRUE(batch.tx->commit());
    EXPECT_EQ(conn().query_int("SELECT count(*) FROM fts_deferred")->value(), 0);
    EXPECT_EQ(conn().query_int("SELECT count(*) FROM fts_deferred_old")->value(), 0);
  }
};

TEST_P(WordIndexTest, StaysExactThroughEveryKindOfWrite) {
  std::int64_t visit = 0;
  std::int64_t copy = 0;
  std::int64_t doomed = 0;
  std::int64_t editor = 0;
  {
    Batch batch = begin();
    visit = stored(page("https://example.com/a", 0, "Walrus facts"));
    EXPECT_EQ(stored(page("https://example.com/a", 1, "Narwhal facts")), visit);
    EXPECT_EQ(stored(page("https://example.com/a", 2, "Narwhal facts")), visit);
    editor = stored(app_switch("org.example.editor", "Otter draft", 3));
    EXPECT_EQ(stored(app_switch("org.example.editor", "Otter draft", 4)), editor);
    Event change = make(SourceType::file, EventType::modified, 5);
    change.file_path = "/home/me/budget-2026.ods";
    const std::int64_t file = stored(change);
    change.timestamp_start = at(kT0 + 6 * kMinute);
    EXPECT_EQ(stored(change), file);
    stored(note("notes", "n1", 7, "milk"));
    stored(note("notes", "n1", 8, "milk, bread"));
    Event copied = make(SourceType::clipboard, EventType::copied, 9);
    copied.extracted_text = "penguin colony";
    copy = stored(copied);
    doomed = stored(page("https://example.com/gone", 10, "Lemming migration"));
    commit(batch);
  }
  {
    // Rows of the batch before change twice and go, and rows new in this one change and go.
    Batch batch = begin();
    EXPECT_EQ(stored(page("https://example.com/a", 11, "Beluga facts")), visit);
    EXPECT_EQ(stored(page("https://example.com/a", 12, "Orca facts")), visit);
    EXPECT_EQ(stored(app_switch("org.example.editor", "Otter draft", 13)), editor);
    stored(note("notes", "n1", 14, "milk, bread, eggs"));
    const std::int64_t fresh = stored(page("https://example.com/c", 15, "Heron"));
    EXPECT_EQ(stored(page("https://example.com/c", 16, "Egret")), fresh);
    stored(note("notes", "n2", 17, "kelp"));
    stored(note("notes", "n2", 18, "kelp forest"));
    commit(batch);
  }
  {
    // Recorded, then rolled back with the whole batch: no word of it may stay behind.
    Batch batch = begin();
    stored(page("https://example.com/b", 19, "Albatross"));
    EXPECT_EQ(stored(page("https://example.com/a", 20, "Puffin facts")), visit);
  }
  ASSERT_TRUE(set_event_text(engine_.store(), copy, "penguin colony at dawn"));
  ASSERT_TRUE(delete_where(engine_.store(), EventCriteria{.id = doomed}));

  auto found = [&](const std::string& term) {
    std::vector<std::int64_t> ids;
    auto stmt =
        conn().prepare("SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 ORDER BY rowid");
    EXPECT_TRUE(stmt && stmt->bind(1, term));
    while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->int64(0));
    return ids;
  };
  const std::vector<std::string> terms = {
      "walrus", "narwhal", "beluga", "orca",    "facts",  "otter",     "budget",
      "ods",    "milk",    "bread",  "eggs",    "kelp",   "forest",    "penguin",
      "dawn",   "heron",   "egret",  "lemming", "puffin", "albatross", "example"};
  std::vector<std::vector<std::int64_t>> kept;
  for (const std::string& term : terms) kept.push_back(found(term));
  auto exact =
      conn().exec("INSERT INTO events_fts(events_fts, rank) VALUES ('integrity-check', 1)");
  EXPECT_TRUE(exact) << to_string(exact.error());

  for (const char* gone :
       {"walrus", "narwhal", "beluga", "heron", "lemming", "albatross", "puffin"})
    EXPECT_TRUE(found(gone).empty()) << gone << ": the old words of changed and gone rows went";
  EXPECT_EQ(found("orca"), std::vector<std::int64_t>{visit});
  EXPECT_EQ(found("dawn"), std::vector<std::int64_t>{copy});
  EXPECT_EQ(found("egret").size(), 1u);
  EXPECT_EQ(found("milk").size(), 1u) << "only the note's newest version";
  EXPECT_EQ(found("eggs"), found("milk"));
  EXPECT_EQ(found("kelp"), found("forest"));
  EXPECT_EQ(found("kelp").size(), 1u);

  ASSERT_TRUE(conn().exec("INSERT INTO events_fts(events_fts) VALUES ('rebuild')"));
  for (size_t i = 0; i < terms.size(); ++i) EXPECT_EQ(found(terms[i]), kept[i]) << terms[i];
}

INSTANTIATE_TEST_SUITE_P(EntriesAtOnceAndDeferred, WordIndexTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Deferred" : "AtOnce"; });

TEST_F(RecordTest, DeferringNeedsAnOpenTransaction) {
  EXPECT_FALSE(defer_full_text(conn()));
  EXPECT_EQ(conn().query_int("SELECT count(*) FROM fts_deferred")->value(), 0);
  EXPECT_TRUE(write_deferred_full_text(conn())) << "nothing to write is no failure";
}

// The virtual-machine steps run by every statement of the connection since the last call:
// a count of the rows a recording read, not a timing.
std::int64_t steps_since_last(Connection& conn) {
  std::int64_t steps = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.handle(), s))
    steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
  return steps;
}

// Recording looks for a row to extend and, for screenshots and copies, for the page open at
// that moment. When nothing matches, the lookup must still read only the rows that end near
// the moment, not walk back through every page or every change of the file ever recorded.
TEST_F(RecordTest, LookupsThatFindNothingReadOnlyRecentRows) {
  constexpr int kOld = 3000;
  {
    auto tx = Transaction::begin(conn());
    ASSERT_TRUE(tx);
    for (int i = 0; i < kOld; ++i) {
      // Hours apart, and hours before the moments recorded below.
      Event visit = page("https://example.com/" + std::to_string(i), -1000 - 60 * i);
      ASSERT_TRUE(engine_.store().insert_event(visit));
      Event change = make(SourceType::file, EventType::modified, -1000 - 60 * i);
      change.file_path = "/home/me/often-saved.md";
      ASSERT_TRUE(engine_.store().insert_event(change));
      // A burst of other pages in the last half hour, all closed before the last three minutes.
      Event recent = page("https://example.org/" + std::to_string(i), 0);
      recent.timestamp_start = at(kT0 - 29 * kMinute + i * 500);
      ASSERT_TRUE(engine_.store().insert_event(recent));
    }
    ASSERT_TRUE(tx->commit());
  }
  Event shot = make(SourceType::screenshot, EventType::captured, 0);
  shot.file_path = "/home/me/shot.png";
  shot.screenshot_reference = "/home/me/shot.png";
  Event change = make(SourceType::file, EventType::modified, 0);
  change.file_path = "/home/me/often-saved.md";
  const std::pair<const char*, Event> cases[] = {
      {"screenshot with no page open", shot},
      {"change long after the last", change},
      {"visit of a page not seen lately", page("https://example.com/1", 0)}};
  for (const auto& [what, event] : cases) {
    (void)steps_since_last(conn());
    const std::int64_t id = stored(event);
    const std::int64_t steps = steps_since_last(conn());
    EXPECT_LT(steps, 1000) << what << ": " << steps << " steps with " << 3 * kOld << " rows stored";
    EXPECT_GT(id, 3 * kOld) << what << " is a row of its own";
  }
  EXPECT_FALSE(row(3 * kOld + 1).metadata.has_value()) << "no page was open";
}

TEST_F(RecordTest, AStoreFailureIsReturned) {
  ASSERT_TRUE(conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END;"));
  auto out = engine_.record(page("https://example.com/", 0), at(kT0));
  ASSERT_FALSE(out);
  EXPECT_NE(to_string(out.error()).find("disk full"), std::string::npos);
}

}  // namespace
}  // namespace vellumark
