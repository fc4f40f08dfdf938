// Grabbing text through the dispatcher: the stored lines of a screenshot (and when they do
// not serve), the picture of an event or a file read by the recogniser, the texts of every
// rejection, and a picture of rendered words read by the real Tesseract.
#include "desktop/commands/grab/grab_text.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/platform/linux/tesseract_recognizer.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using vellumark::testing::at;
using vellumark::testing::make_event;

// A non-empty default, so a test that checks the recogniser was not called proves that the picture
// was available and still not opened.
constexpr const char* kShot = "/pictures/Screenshot 2026-03-06.png";
// Two well-formed lines. The second also carries "conf", an extra key that neither spoils the line
// nor appears in the reply.
constexpr const char* kLines =
    R"([{"text":"Total $42.50","x":0.1,"y":0.25,"w":0.5,"h":0.05},)"
    R"({"text":"Write to ana@example.com","x":0.1,"y":0.3,"w":0.625,"h":0.05,"conf":0.9}])";

// A screenshot event whose metadata column holds `metadata` exactly as given.
std::int64_t screenshot(CommandHarness& h, std::optional<std::string> metadata,
                        std::optional<std::string> picture = kShot,
                        std::optional<std::string> file = std::nullopt) {
  Event e = make_event(SourceType::screenshot, EventType::captured, at("2026-03-06T10:00:00Z"));
  e.screenshot_reference = std::move(picture);
  e.file_path = std::move(file);
  auto engine = h.engine();
  const std::int64_t id = engine->store().insert_event(e).value();
  // The column is written by SQL after the insert, so that text which is not JSON at all, or which
  // repeats a key, reaches the reader byte for byte.
  auto stmt = engine->store().conn().prepare("UPDATE events SET metadata = ?1 WHERE id = ?2");
  EXPECT_TRUE(stmt->bind_all(metadata, id));
  EXPECT_TRUE(stmt->run());
  return id;
}

std::string event_args(std::int64_t id) {
  return R"({"eventId": )" + std::to_string(id) + "}";
}

// What the fake recogniser reads from any picture: one line near the top of the picture.
void recogniser_reads(CommandHarness& h, const std::string& text) {
  TextObservation seen;
  seen.top_candidate = TextCandidate{text};
  // The reply measures y from the top edge: 1 - (0.5 + 0.25) = 0.25, which is the "y" the tests
  // below expect. Every number here is an exact binary fraction, so the expected JSON does not
  // hang on rounding.
  seen.bounding_box = {0.25, 0.5, 0.5, 0.25};  // bottom-left origin: its top is at 0.25
  h.recognizer.set_answer(std::vector<TextObservation>{seen});
}

// The paths in the order they were read; an empty list means that no picture was opened.
std::vector<std::string> read_paths(CommandHarness& h) {
  std::vector<std::string> paths;
  for (const auto& call : h.recognizer.calls()) paths.push_back(call.path);
  return paths;
}

TEST(GrabText, StoredLinesAnswerWithoutReadingThePicture) {
  CommandHarness h;
  // The lines sit beside an unrelated "app" key, which must not stop them from serving.
  const std::int64_t id = screenshot(h, std::string(R"({"app":"x","ocr_lines":)") + kLines + "}");
  auto r = h.call("grab_text", event_args(id));
  ASSERT_TRUE(r.ok) << r.json;
  // The text is the lines joined by a newline. In this raw string the \n is two characters, the
  // JSON escape as it stands in the reply.
  EXPECT_EQ(r.json, R"({"text":"Total $42.50\nWrite to ana@example.com",)"
                    R"("chips":[{"kind":"amount","value":"$42.50"},)"
                    R"({"kind":"email","value":"ana@example.com"}],)"
                    R"("lines":[{"text":"Total $42.50","x":0.1,"y":0.25,"w":0.5,"h":0.05},)"
                    R"({"text":"Write to ana@example.com","x":0.1,"y":0.3,"w":0.625,"h":0.05}]})");
  EXPECT_TRUE(h.recognizer.calls().empty());
  // When an event is named, the path is not looked at.
  EXPECT_EQ(h.call("grab_text", R"({"eventId": )" + std::to_string(id) + R"(, "path": 5})").ok,
            false);  // (a path of the wrong type is still an argument error)
  // A well-typed path is accepted beside the event id but has no effect: the stored lines still
  // answer, and the check below finds that nothing was read.
  EXPECT_TRUE(
      h.call("grab_text", R"({"eventId": )" + std::to_string(id) + R"(, "path": "/elsewhere.png"})")
          .ok);
  EXPECT_TRUE(h.recognizer.calls().empty());
}

TEST(GrabText, StoredLinesThatDoNotServeSendItToThePicture) {
  // This line serves on its own, so the cases built from it fail only because of what surrounds
  // it: a second "ocr_lines", a repeated key in a neighbouring object, a stray 5 in the list, or
  // an array where the outer object belongs.
  const char* line = R"({"text":"a","x":0,"y":0,"w":1,"h":1})";
  // One bad element discards the whole list rather than just itself: with `line` followed by 5,
  // the reply holds the picture's text and not "a".
  const std::string cases[] = {
      R"({"ocr_lines":[]})",
      R"({"ocr_lines":[{"text":"a","x":0,"y":0,"w":1}]})",              // no "h"
      R"({"ocr_lines":[{"text":"a","x":0,"y":0,"w":1,"h":"1"}]})",      // a text for a number
      R"({"ocr_lines":[{"text":"a","x":0,"y":0,"w":1,"h":1,"h":2}]})",  // a repeated key
      std::string(R"({"ocr_lines":[)") + line + R"(],"ocr_lines":[]})",
      std::string(R"({"ocr_lines":[)") + line + R"(],"other":{"k":1,"k":2}})",
      std::string(R"({"ocr_lines":[)") + line + R"(, 5]})",
      R"({"ocr_lines":{"text":"a"}})",
      R"({"ocr_lines":null})",
      R"({"ocr_lines":"[]"})",
      R"({"other":1})",
      std::string("[") + line + "]",
      R"(not json at all)",
  };
  for (const std::string& metadata : cases) {
    // A fresh harness for each case keeps the recogniser's list of calls to that case alone, so
    // the check for exactly one read holds.
    CommandHarness h;
    recogniser_reads(h, "From the picture");
    const std::int64_t id = screenshot(h, metadata);
    auto r = h.call("grab_text", event_args(id));
    ASSERT_TRUE(r.ok) << metadata << " " << r.json;
    // The text shows where the answer came from: no case stores these words, so they can only be
    // the recogniser's.
    EXPECT_EQ(r.value["text"], "From the picture") << metadata;
    EXPECT_EQ(read_paths(h), std::vector<std::string>{kShot}) << metadata;
  }
}

TEST(GrabText, ThePictureOfAnEventIsItsScreenshotElseItsFile) {
  CommandHarness h;
  recogniser_reads(h, "Invoice 2026-03-02");
  // This event has both paths. The list of reads below holds kShot and not /files/other.png, so
  // the file is only the second choice.
  const std::int64_t shot = screenshot(h, std::nullopt, kShot, "/files/other.png");
  const std::int64_t file = screenshot(h, std::nullopt, std::nullopt, "/files/scan.jpg");
  const std::int64_t neither = screenshot(h, std::nullopt, std::nullopt, std::nullopt);
  // An empty stored list with no picture to fall back on is a rejection, not a successful reply
  // with empty text.
  const std::int64_t empty = screenshot(h, R"({"ocr_lines":[]})", std::nullopt, std::nullopt);

  auto r = h.call("grab_text", event_args(shot));
  ASSERT_TRUE(r.ok) << r.json;
  // No stored lines here: the text, the date chip and the box all come from the recogniser's
  // single observation, its y turned to count from the top.
  EXPECT_EQ(r.json,
            R"({"text":"Invoice 2026-03-02","chips":[{"kind":"date","value":"2026-03-02"}],)"
            R"("lines":[{"text":"Invoice 2026-03-02","x":0.25,"y":0.25,"w":0.5,"h":0.25}]})");
  EXPECT_TRUE(h.call("grab_text", event_args(file)).ok);
  EXPECT_EQ(read_paths(h), (std::vector<std::string>{kShot, "/files/scan.jpg"}));

  // Three ways to have no picture share one message: no path at all, an empty stored list without
  // a path, and an id that no row has.
  for (std::int64_t id : {neither, empty, std::int64_t{987654}}) {
    auto gone = h.call("grab_text", event_args(id));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.text(), "That picture isn't available any more.");
  }
  // A deleted event is gone even when a path that reads is given too.
  auto deleted = h.call("grab_text", R"({"eventId": 987654, "path": "/files/scan.jpg"})");
  EXPECT_EQ(deleted.text(), "That picture isn't available any more.");
  // Still the two reads from above, so none of the rejected calls reached the recogniser, not even
  // the one that gave a usable path.
  EXPECT_EQ(read_paths(h).size(), 2u);
}

TEST(GrabText, APictureFileAndTheRejections) {
  CommandHarness h;
  // Missing keys, null values and null in place of the arguments object all count as nothing
  // chosen, and get the same words.
  for (const char* args : {"{}", R"({"eventId": null, "path": null})", "null"}) {
    auto r = h.call("grab_text", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.text(), "Choose a picture first.") << args;
  }
  // A wrong type is refused with the argument parser's message, which names the key and the
  // command, and not with the friendly text above.
  EXPECT_EQ(h.call("grab_text", R"({"eventId": "5"})").text(),
            "invalid args `eventId` for command `grab_text`: invalid type: string \"5\", "
            "expected i64");

  // A picture without words is no failure.
  auto blank = h.call("grab_text", R"({"path": "/pictures/blank.png"})");
  // No answer has been set on the fake yet, and as it starts out it finds no words.
  ASSERT_TRUE(blank.ok) << blank.json;
  EXPECT_EQ(blank.json, R"({"text":"","chips":[],"lines":[]})");
  EXPECT_EQ(read_paths(h), std::vector<std::string>{"/pictures/blank.png"});

  // A failure to read is a rejection, unlike the blank picture above, and the reason is given in
  // brackets after a fixed sentence.
  h.recognizer.set_answer(std::unexpected(RecognitionFailure::unreadable));
  EXPECT_EQ(h.call("grab_text", R"({"path": "/pictures/broken.png"})").text(),
            "The words in that picture couldn't be read (Vision could not read this image).");
  h.recognizer.set_answer(std::unexpected(RecognitionFailure::unavailable));
  // The same sentence wraps the failure when the picture comes from an event. The metadata is
  // null, so the call has to go on to the recogniser.
  EXPECT_EQ(h.call("grab_text", event_args(screenshot(h, std::nullopt))).text(),
            "The words in that picture couldn't be read (Vision unavailable).");

  // Without the table the lookup itself fails. That must surface as the database's own message and
  // not pass for a picture that is gone.
  ASSERT_TRUE(h.engine()->store().conn().exec("DROP TABLE events;"));
  auto broken = h.call("grab_text", event_args(1));
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.text().find("no such table: events"), std::string::npos) << broken.text();
}

// Stored numbers beyond a 32-bit float's range read as infinities, written as null.
TEST(GrabText, BoxValuesThatAreNotFiniteAreNull) {
  CommandHarness h;
  const std::int64_t id = screenshot(
      h, R"({"ocr_lines":[{"text":"big","x":1e39,"y":-1e300,"w":3.4028235e38,"h":1e-50}]})");
  auto r = h.call("grab_text", event_args(id));
  ASSERT_TRUE(r.ok) << r.json;
  // The largest finite float is about 3.4028235e38, so 1e39 and -1e300 overflow to infinities and
  // become null, while "w" sits on the limit and survives. 1e-50 is below the smallest float above
  // zero and becomes 0.0. The line still serves in spite of its nulls.
  EXPECT_EQ(r.value["lines"].dump(),
            R"([{"text":"big","x":null,"y":null,"w":3.4028235e+38,"h":0.0}])");
}

TEST(GrabText, ReadsRenderedWordsWithTheRealRecogniser) {
  CommandHarness h;
  TesseractRecognizer tesseract;
  // The platform keeps a plain pointer, so `tesseract` has to stay alive for as long as commands
  // are called.
  h.platform.text_recognizer = &tesseract;
  vellumark::testing::TempDir dir;
  const auto picture = dir / "receipt.png";
  vellumark::testing::write_file(
      picture, vellumark::testing::encode(
                   vellumark::testing::text_picture(
                       "Receipt for your order\nTotal paid $42.50\nQuestions: help@shop.example",
                       900, 200, 28),
                   ".png"));
  // The path goes through the JSON writer, so that a quote or backslash in the temporary
  // directory's name cannot break the arguments.
  auto r = h.call("grab_text", R"({"path": )" + dump_compact(Json(picture.string())) + "}");
  ASSERT_TRUE(r.ok) << r.json;
  // Each rendered line must come back as one line of its own. The checks that follow look for
  // parts of the reply, since the boxes depend on the recogniser; the two chips must match to the
  // character.
  EXPECT_EQ(r.value["lines"].size(), 3u) << r.json;
  EXPECT_NE(r.value["text"].get<std::string>().find("Receipt for your order"), std::string::npos)
      << r.json;
  EXPECT_NE(r.json.find(R"({"kind":"amount","value":"$42.50"})"), std::string::npos) << r.json;
  EXPECT_NE(r.json.find(R"({"kind":"email","value":"help@shop.example"})"), std::string::npos)
      << r.json;
}

}  // namespace
}  // namespace vellumark::app
