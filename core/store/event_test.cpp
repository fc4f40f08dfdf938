/*
 * Follows one Event through its forms: a database row, the columns derived from it on insert, and
 * its JSON in both directions. Rows with odd content are written by plain SQL and read back
 * through `read_row`, while ordinary ones go through `insert_event`. The two JSON writers are held
 * against each other, with `to_json` as the reference for `append_event_json`.
 */
#include "core/store/event.h"

#include <gtest/gtest.h>

#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::TestStore;

// Selects `kEventColumns` and hands the statement to `Event::from_row`, which reads the row it
// stands on, so the step has to come first. The id must be that of a stored row. Failures of the
// mapping come back as they are, which the tests below rely on.
Result<Event> read_row(Store& store, std::int64_t id) {
  auto stmt = store.conn().prepare(std::string("SELECT ") + std::string(kEventColumns) +
                                   " FROM events WHERE id = ?");
  if (!stmt) return fail(stmt.error());
  (void)stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return Event::from_row(*stmt);
}

TEST(EventRow, UnknownNamesReadAsFallbacksAndBadMetadataAsNone) {
  TestStore t;
  // Written as SQL because the enums of an Event have no value for these names. Names are matched
  // with their letter case, so 'Browser' is unknown and reads as system; an unknown event name
  // reads as opened and an unknown platform as other. None of this makes the row fail.
  ASSERT_TRUE(t.store.conn().exec(
      "INSERT INTO events(id, ts_start, source, event, platform, metadata) VALUES "
      "(1, 1000, 'Browser', 'teleported', 'linux', 'not json'),"
      "(2, 9223372036854775807, 'note', 'copied', 'windows', '{\"note_id\":\"n1\"}')"));
  auto first = read_row(t.store, 1);
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_EQ(first->source_type, SourceType::system);
  EXPECT_EQ(first->event_type, EventType::opened);
  EXPECT_EQ(first->platform, Platform::other);
  EXPECT_FALSE(first->metadata);

  // Taken before the read, so it is a lower bound for the current time that replaces the
  // out-of-range start.
  DateTime before = system_now();
  auto second = read_row(t.store, 2);
  ASSERT_TRUE(second);
  EXPECT_GE(second->timestamp_start, before);  // out of range: the current time
  EXPECT_EQ(second->source_type, SourceType::note);
  EXPECT_EQ(second->event_type, EventType::copied);
  EXPECT_EQ(second->platform, Platform::windows);
  ASSERT_TRUE(second->metadata);
  EXPECT_EQ((*second->metadata)["note_id"], "n1");
}

TEST(EventRow, WrongStorageClassIsAFailure) {
  TestStore t;
  // SQLite lets both values in although they are of the wrong kind: a text as start time in the
  // first row, a blob as title in the second. Unlike an unknown name, a wrong kind has no fallback
  // and fails the read.
  ASSERT_TRUE(
      t.store.conn().exec("INSERT INTO events(id, ts_start, source, event, platform, title) VALUES "
                          "(1, 'yesterday', 'file', 'opened', 'macos', NULL),"
                          "(2, 1000, 'file', 'opened', 'macos', X'2A')"));
  EXPECT_FALSE(read_row(t.store, 1));
  EXPECT_FALSE(read_row(t.store, 2));
}

TEST(EventRow, InsertFillsDerivedColumnsAndRoundTrips) {
  TestStore t;
  Event e;
  e.timestamp_start = *parse_rfc3339("2026-03-11T10:00:00.250Z");
  e.timestamp_end = *parse_rfc3339("2026-03-11T10:05:00Z");
  e.source_type = SourceType::download;
  e.event_type = EventType::downloaded;
  e.platform = Platform::macos;
  e.url = "https://WWW.Example.COM/file";
  e.file_path = "/Users/a/Downloads/Report.Final.PDF";
  e.metadata = Json{{"source_url", "https://example.com/file"}};
  e.sensitivity_flags = 2;
  auto id = t.store.insert_event(e);
  ASSERT_TRUE(id);
  auto stmt = t.store.conn().prepare("SELECT domain, file_name, file_ext, embedded FROM events");
  // The store is new and holds one event, so the SELECT needs no WHERE. `&&` keeps `step` from
  // running on a statement that was not prepared.
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->text(0), "example.com");
  EXPECT_EQ(stmt->text(1), "Report.Final.PDF");
  EXPECT_EQ(stmt->text(2), "pdf");
  EXPECT_EQ(stmt->int64(3), 0);

  auto back = read_row(t.store, *id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->timestamp_start, e.timestamp_start);
  EXPECT_EQ(back->timestamp_end, e.timestamp_end);
  EXPECT_EQ(back->source_type, SourceType::download);
  EXPECT_EQ(back->file_path, e.file_path);
  EXPECT_EQ(back->metadata, e.metadata);
  EXPECT_EQ(back->sensitivity_flags, 2u);
}

TEST(EventFields, FileNameExtensionAndHost) {
  struct Case {
    std::optional<std::string> file_path, screenshot, url;
    std::optional<std::string> name, ext, host;
  } cases[] = {
      {std::nullopt, "/shots/shot.PNG", std::nullopt, "shot.PNG", "png", std::nullopt},
      {"C:\\Users\\a\\notes.txt", std::nullopt, std::nullopt, "notes.txt", "txt", std::nullopt},
      {"/Users/a/folder/", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"/a/archive.", std::nullopt, std::nullopt, "archive.", "", std::nullopt},
      {"/a/backup.tar.gz", std::nullopt, std::nullopt, "backup.tar.gz", "gz", std::nullopt},
      {"/a/.bashrc", std::nullopt, std::nullopt, ".bashrc", "bashrc", std::nullopt},
      {"/a/README", std::nullopt, std::nullopt, "README", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "https://WWW.Example.COM/x", std::nullopt, std::nullopt,
       "example.com"},
      {std::nullopt, std::nullopt, "http://www./", std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, "not a url", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Event e;
    e.file_path = c.file_path;
    e.screenshot_reference = c.screenshot;
    e.url = c.url;
    std::string label = c.file_path.value_or(c.screenshot.value_or(c.url.value_or("-")));
    EXPECT_EQ(e.file_name(), c.name) << label;
    EXPECT_EQ(e.file_ext(), c.ext) << label;
    EXPECT_EQ(e.host(), c.host) << label;
  }
}

// One sign is enough for coding: `docs` has nothing but a url. `news` has both a url and a file,
// and neither counts. `can_extract_text` compares letter case, so it wants an extension as
// `file_ext` gives it, already lower-cased.
TEST(EventFields, CodingActivity) {
  EXPECT_TRUE(is_editor_app("COM.Microsoft.VSCode"));
  EXPECT_TRUE(is_editor_app("Cursor"));
  EXPECT_TRUE(is_editor_app("com.jetbrains.intellij"));
  EXPECT_FALSE(is_editor_app("com.apple.Safari"));

  Event rust;
  rust.application_key = "com.apple.TextEdit";
  rust.file_path = "/src/main.rs";
  EXPECT_TRUE(rust.is_coding());
  Event docs;
  docs.url = "https://docs.github.com/en";
  EXPECT_TRUE(docs.is_coding());  // a plain suffix test on the host
  Event news;
  news.url = "https://news.example.org/";
  news.file_path = "/a/letter.docx";
  EXPECT_FALSE(news.is_coding());

  EXPECT_TRUE(can_extract_text("pdf"));
  EXPECT_TRUE(can_extract_text("markdown"));
  EXPECT_FALSE(can_extract_text("PDF"));
  EXPECT_FALSE(can_extract_text("doc"));
}

TEST(EventJson, HasEveryFieldInOrder) {
  Event e;
  e.id = 7;
  e.timestamp_start = *parse_rfc3339("2026-03-11T10:00:00Z");
  e.source_type = SourceType::browser;
  e.event_type = EventType::visited;
  e.platform = Platform::macos;
  e.window_title = "Docs";
  OrderedJson j = to_json(e);
  std::vector<std::string> keys;
  // The keys are compared as a list, so a field moved, added or dropped fails here. Fields that
  // are not set still appear, as null.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "id", "timestamp_start", "timestamp_end", "source_type", "event_type", "platform",
                "application_key", "application_name", "window_title", "url", "file_path",
                "extracted_text", "screenshot_reference", "metadata", "sensitivity_flags"}));
  EXPECT_EQ(j.dump(),
            R"({"id":7,"timestamp_start":"2026-03-11T10:00:00Z","timestamp_end":null,)"
            R"("source_type":"browser","event_type":"visited","platform":"macos",)"
            R"("application_key":null,"application_name":null,"window_title":"Docs","url":null,)"
            R"("file_path":null,"extracted_text":null,"screenshot_reference":null,"metadata":null,)"
            R"("sensitivity_flags":0})");
}

// The text written straight out is the value's own text, whatever the event holds; a text
// that is not UTF-8 is refused and leaves what was written before it alone.
TEST(EventJson, TextWrittenStraightOutIsTheValuesText) {
  // A start of -1 ms lies before the epoch, and everything else keeps its default, so this event
  // covers the nulls and a negative time.
  Event bare;
  bare.timestamp_start = DateTime(std::chrono::milliseconds(-1));
  Event full;
  // This is -(2^53 + 1), which a double cannot hold exactly; it comes out right only if the id
  // stays an integer all the way.
  full.id = -9'007'199'254'740'993;
  full.timestamp_start = DateTime(std::chrono::milliseconds(1772893200123));
  full.timestamp_end = full.timestamp_start + std::chrono::milliseconds(1);
  full.source_type = SourceType::screenshot;
  full.event_type = EventType::captured;
  full.platform = Platform::windows;
  full.application_key = "";
  full.application_name = "Caf\u00e9 \u2603 \U0001F600";
  // The nul is added as a character, since a string built from a literal would end at it.
  full.window_title = std::string("quote \" back \\ slash / tab \t nl \n cr \r bell \x07 nul ") + '\0';
  full.url = "https://a.test/?q=<b>&x=1";
  full.file_path = "C:\\Users\\u\\f.png";
  full.extracted_text = std::string(5000, 'x') + "\u00ff";
  full.screenshot_reference = "/p/s.png";
  // Number forms that are easily written differently: a fraction, negative zero, a large exponent,
  // and the largest unsigned 64-bit value, which does not fit a signed one.
  full.metadata = Json{{"z", 1.5}, {"a", {{"nested", {1, 2.25, -0.0, 1e300}}}}, {"m", "\u00e9\x1f"},
                       {"n", nullptr}, {"b", true}, {"big", 18446744073709551615ull}};
  full.sensitivity_flags = 4'294'967'295u;
  for (const Event& e : {bare, full}) {
    std::string out = "[";
    ASSERT_TRUE(append_event_json(out, e));
    EXPECT_EQ(out, "[" + to_json(e).dump());
  }

  // 0xFF occurs nowhere in UTF-8, and the 0xC3 in the other event is a lead byte with nothing
  // after it. Title and metadata come after the id and the times in the output, yet a refusal must
  // leave no part of the event behind.
  Event broken = full;
  broken.window_title = "bad \xFF byte";
  Event broken_meta = full;
  broken_meta.metadata = Json{{"k", "bad \xC3"}};
  for (const Event& e : {broken, broken_meta}) {
    std::string out = "kept";
    EXPECT_FALSE(append_event_json(out, e));
    EXPECT_EQ(out, "kept");
  }
}

TEST(EventJson, ReadsBackWhatItWritesAndRefusesWhatItCannotMean) {
  Event e;
  e.id = 12;
  e.timestamp_start = DateTime(std::chrono::milliseconds(1772893200123));
  e.timestamp_end = e.timestamp_start + std::chrono::seconds(5);
  e.source_type = SourceType::download;
  e.event_type = EventType::downloaded;
  e.platform = Platform::macos;
  e.application_key = "firefox";
  e.url = "https://a.test/f.pdf";
  e.file_path = "/home/u/Downloads/f.pdf";
  e.metadata = Json{{"context_url", "https://a.test/"}};
  e.sensitivity_flags = 2;
  // The event goes through text and a fresh parse, and is compared as JSON, so a field lost on
  // either way shows up as a difference.
  auto back = event_from_json(Json::parse(to_json(e).dump()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(to_json(*back), to_json(e));

  // These three fields are enough for an event. An absent platform reads as other, and an absent
  // end time stays unset.
  auto minimal = event_from_json(Json::parse(
      R"({"timestamp_start": "2026-03-07T14:20:00Z", "source_type": "note", "event_type": "copied"})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->platform, Platform::other);
  EXPECT_FALSE(minimal->timestamp_end);

  // Reading JSON is stricter than reading a row: "Note" with a capital is refused here, where a
  // row with an unknown source name falls back to system. Each message is compared in full and
  // names the field at fault, so rewording one means changing this table too.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"source_type": "note", "event_type": "copied"})", "`timestamp_start` is missing"},
      {R"({"timestamp_start": "yesterday", "source_type": "note", "event_type": "copied"})",
       "`timestamp_start` is not a date-time"},
      {R"({"timestamp_start": "2026-03-07T14:20:00Z", "source_type": "Note", "event_type": "copied"})",
       "`source_type` is no known name: Note"},
      {R"({"timestamp_start": "2026-03-07T14:20:00Z", "source_type": "note", "event_type": "copied", "url": 3})",
       "`url` is not a text"},
      {R"({"timestamp_start": "2026-03-07T14:20:00Z", "source_type": "note", "event_type": "copied", "metadata": []})",
       "`metadata` is not an object"},
      {R"({"timestamp_start": "2026-03-07T14:20:00Z", "source_type": "note", "event_type": "copied", "sensitivity_flags": -1})",
       "`sensitivity_flags` is not a non-negative integer"},
      {"[]", "an event is a JSON object"},
  };
  for (const auto& [text, message] : bad) {
    auto r = event_from_json(Json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message);
  }
}

}  // namespace
}  // namespace vellumark
