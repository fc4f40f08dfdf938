// The tool commands as the pages call them: JSON in, JSON out through the real dispatcher,
// on real files in a temporary folder, the results checked by outside tools (qpdf, pdfinfo,
// pdftotext, exiftool).
#include "desktop/commands/tools/tool_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/base/base64.h"
#include "core/testing/command.h"
#include "core/testing/documents.h"
#include "core/testing/file_faults.h"
#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/commands/tools/job_control.h"
#include "desktop/commands/tools/tool_commands_test.h"
#include "desktop/commands/tools/tool_files.h"
#include "desktop/platform/linux/tesseract_recognizer.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::CommandHarness;
using testing::gps_tags;
using testing::Lines;
using testing::listing;
using testing::PdfFacts;
using testing::pdfinfo;
using testing::scanned_page;
using testing::text_pdf;
using testing::ToolCommands;
using vellumark::testing::build_pdf;
using vellumark::testing::FixtureImage;
using vellumark::testing::FixturePage;
using vellumark::testing::FixturePdf;
using vellumark::testing::read_file;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Each PDF job writes one result next to its (first) input, named after what was done, that
// outside tools read as a sound PDF with the expected pages; a locked one opens with its
// password only.
TEST_F(ToolCommands, PdfJobsWriteSoundPdfsNamedAfterTheirWork) {
  // The page counts 2, 1 and 3 differ, so leaving one input out of the join changes the total of
  // 6.
  write_file(dir / "a.pdf", text_pdf(2));
  write_file(dir / "b.pdf", text_pdf(1));
  write_file(dir / "c.pdf", text_pdf(3));
  write_file(dir / "Scan.png",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(800, 600), ".png"));
  write_file(dir / "photo.jpg",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(400, 300), ".jpg"));
  // An empty size is not checked. The choice "2-, 1, 1" on three pages gives 2, 3, 1, 1, so 4
  // pages: an open range runs to the end and repeats are kept. The rearranged order names two of
  // three pages, so one is dropped. A picture's pixel becomes three quarters of a point: 800 × 600
  // gives 600 x 450 pts, and 400 × 300 gives 300 x 225.
  struct Case {
    OrderedJson job;
    std::string result;
    std::string message;
    int pages;
    std::string size = "";
  } cases[] = {
      {{{"kind", "merge_pdfs"}, {"files", {path("a.pdf"), path("b.pdf"), path("c.pdf")}}},
       "a (joined).pdf",
       "Joined 3 PDFs into a (joined).pdf.",
       6},
      {{{"kind", "pick_pages"}, {"file", path("c.pdf")}, {"choice", "2-, 1, 1"}},
       "c (pages).pdf",
       "Saved c (pages).pdf.",
       4},
      {{{"kind", "rearrange"}, {"file", path("c.pdf")}, {"order", {{3, 90}, {1, -90}}}},
       "c (rearranged).pdf",
       "Saved c (rearranged).pdf.",
       2},
      {{{"kind", "images_to_pdf"}, {"files", {path("Scan.png"), path("photo.jpg")}}},
       "Scan (pdf).pdf",
       "Put 2 pictures into Scan (pdf).pdf.",
       2,
       "600 x 450 pts"},
      {{{"kind", "images_to_pdf"}, {"files", {path("photo.jpg")}}},
       "photo (pdf).pdf",
       "Put 1 picture into photo (pdf).pdf.",
       1,
       "300 x 225 pts"},
  };
  for (const Case& c : cases) {
    const Answer a = run(c.job);
    ASSERT_TRUE(a.ok) << c.job.dump() << ": " << a.json;
    // Exactly one output is expected, named after the first input even when several files went in.
    EXPECT_EQ(a.value["outputs"], OrderedJson::array({path(c.result)}));
    EXPECT_EQ(a.value["message"], c.message);
    EXPECT_EQ(vellumark::testing::qpdf_check(read_file(dir / c.result)), 0) << c.result;
    const PdfFacts facts = pdfinfo(dir / c.result);
    EXPECT_EQ(facts.pages, c.pages) << c.result;
    if (!c.size.empty()) EXPECT_EQ(facts.size, c.size) << c.result;
  }

  // The password has a space at each end on purpose. The checks below open the file with the exact
  // text, with none and with the trimmed text, and only the first may succeed.
  const Answer locked =
      run({{"kind", "lock_pdf"}, {"file", path("a.pdf")}, {"password", " s3cret "}});
  ASSERT_TRUE(locked.ok) << locked.json;
  EXPECT_EQ(locked.value["message"],
            "Saved a (locked).pdf. Keep the password safe: Vellumark can't recover it.");
  const std::string bytes = read_file(dir / "a (locked).pdf");
  EXPECT_EQ(vellumark::testing::qpdf_check(bytes, " s3cret "), 0);
  EXPECT_NE(vellumark::testing::qpdf_check(bytes, ""), 0);
  EXPECT_NE(vellumark::testing::qpdf_check(bytes, "s3cret"), 0) << "the password is not trimmed";
  // The encryption dictionary itself is not encrypted, so the name of its method can be found by
  // searching the raw bytes.
  EXPECT_NE(bytes.find("/AESV2"), std::string::npos) << "128-bit AES";
  // Searches for the part without the spaces, which would turn up whether the password had been
  // stored trimmed or not.
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  // The password is in no reply either.
  EXPECT_EQ(locked.json.find("s3cret"), std::string::npos);
}

// The picture jobs: names that move on to " 2" when taken, the messages with the plural
// rule, and each job's kind of result.
TEST_F(ToolCommands, PictureJobsNameTheirResultsAndCountInTheirMessages) {
  const auto picture = vellumark::testing::quadrant_picture(400, 300);
  write_file(dir / "Report.jpeg", vellumark::testing::encode(picture, ".jpg"));
  write_file(dir / "chart.bmp", vellumark::testing::encode(picture, ".bmp"));
  write_file(dir / "logo.png", vellumark::testing::encode(picture, ".png"));
  // A longest side of 100 scales 400 × 300 by a quarter, which gives the 100 × 75 expected below.
  const OrderedJson shrink = {
      {"kind", "shrink"}, {"files", {path("Report.jpeg")}}, {"max_side", 100}, {"quality", 10}};
  const Answer first = run(shrink);
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.value["outputs"], OrderedJson::array({path("Report (smaller).jpg")}));
  // The byte counts depend on the encoder, so only the message's shape is checked: a number and a
  // unit, an arrow, a number and a unit.
  EXPECT_TRUE(std::regex_match(first.value["message"].get<std::string>(),
                               std::regex(R"(\S+ \S+ → \S+ \S+\.)")))
      << first.value["message"];
  const auto smaller = vellumark::testing::decode(read_file(dir / "Report (smaller).jpg"));
  EXPECT_EQ(smaller.width(), 100);
  EXPECT_EQ(smaller.height(), 75);
  // The result of the first run is still in the folder, so the same job has to choose another name
  // instead of overwriting it.
  EXPECT_EQ(run(shrink).value["outputs"], OrderedJson::array({path("Report (smaller) 2.jpg")}));

  // An empty message is not checked, because the sizes in it depend on the encoder. A max_side of
  // 0 means no scaling, so these results keep 400 × 300 like the others. The kind may change with
  // the job: a BMP comes out of shrink as JPG, and out of blur and strip_location as PNG. An empty
  // list of files is a success with no outputs, not a refusal.
  struct Case {
    OrderedJson job;
    Lines results;
    std::string message;
  } cases[] = {
      {{{"kind", "shrink"}, {"files", {path("chart.bmp")}}, {"max_side", 0}, {"quality", 80}},
       {"chart (smaller).jpg"},
       ""},
      {{{"kind", "convert"}, {"files", {path("logo.png")}}, {"to", "jpeg"}},
       {"logo (converted).jpg"},
       "Saved 1 picture as JPG."},
      {{{"kind", "convert"}, {"files", {path("logo.png"), path("chart.bmp")}}, {"to", "tiff"}},
       {"logo (converted).tiff", "chart (converted).tiff"},
       "Saved 2 pictures as TIFF."},
      {{{"kind", "convert"}, {"files", OrderedJson::array()}, {"to", "png"}},
       {},
       "Saved 0 pictures as PNG."},
      {{{"kind", "blur"}, {"file", path("chart.bmp")}, {"spots", {{0.25, 0.5, 0.25, 0.125}}}},
       {"chart (private info hidden).png"},
       "Saved chart (private info hidden).png. The original is untouched."},
      {{{"kind", "strip_location"}, {"files", {path("Report.jpeg")}}},
       {"Report (no location).jpg"},
       "Saved a clean copy. Location, camera and other hidden details are gone."},
      {{{"kind", "strip_location"}, {"files", {path("logo.png"), path("chart.bmp")}}},
       {"logo (no location).png", "chart (no location).png"},
       "Saved 2 clean copies. Location, camera and other hidden details are gone."},
      {{{"kind", "strip_location"}, {"files", OrderedJson::array()}},
       {},
       "Saved 0 clean copies. Location, camera and other hidden details are gone."},
      // No bytes before or after, each shown as the least size there is.
      {{{"kind", "shrink"}, {"files", OrderedJson::array()}, {"max_side", 0}, {"quality", 80}},
       {},
       "1 KB → 1 KB."},
  };
  for (const Case& c : cases) {
    const Answer a = run(c.job);
    ASSERT_TRUE(a.ok) << c.job.dump() << ": " << a.json;
    OrderedJson outputs = OrderedJson::array();
    // The order counts: the outputs must come in the order of the inputs, as the two arrays are
    // compared whole.
    for (const auto& name : c.results) outputs.push_back(path(name));
    EXPECT_EQ(a.value["outputs"], outputs) << c.job.dump();
    if (!c.message.empty()) EXPECT_EQ(a.value["message"], c.message);
    // Each result is a whole picture of the input's size, in the kind its name says.
    for (const auto& name : c.results) {
      const std::string bytes = read_file(dir / name);
      const auto decoded = vellumark::testing::decode(bytes);
      EXPECT_EQ(decoded.width(), 400) << name;
      EXPECT_EQ(decoded.height(), 300) << name;
      // The kind is told from the bytes and its extension is compared with the name, so a PNG
      // saved as ".jpg" would fail here.
      const auto kind = picture_kind(bytes);
      ASSERT_TRUE(kind) << name;
      EXPECT_TRUE(name.ends_with("." + std::string(picture_extension(*kind)))) << name;
    }
  }
}

// "pdf_to_images" saves the scanned pages' pictures as they are and counts the text pages
// it left out.
TEST_F(ToolCommands, PdfPagesBecomePicturesAndTextPagesAreLeftOut) {
  // Kept for later: the saved picture must equal these bytes, which it could not if the job
  // decoded and encoded it again.
  const std::string jpeg =
      vellumark::testing::encode(vellumark::testing::quadrant_picture(160, 120), ".jpg");
  // The text page stands third, between scanned ones, so that a mistake in numbering the pictures
  // after it shows up.
  FixturePdf pdf;
  pdf.pages = {scanned_page(jpeg, 160, 120),
               scanned_page(jpeg, 160, 120),
               {.text = "A page of text, long enough to count as text"},
               scanned_page(jpeg, 160, 120)};
  write_file(dir / "scan.pdf", build_pdf(pdf));
  write_file(dir / "words.pdf", text_pdf(2));
  const Answer a = run({{"kind", "pdf_to_images"}, {"file", path("scan.pdf")}}, "pages");
  ASSERT_TRUE(a.ok) << a.json;
  // The names carry the page's number in the PDF, not a running count of pictures: the third
  // picture is "page 4", as page 3 is text.
  EXPECT_EQ(a.value["outputs"],
            OrderedJson::array(
                {path("scan (page 1).jpg"), path("scan (page 2).jpg"), path("scan (page 4).jpg")}));
  EXPECT_EQ(a.value["message"], "Saved 3 pictures. 1 page made of text were left out.");
  EXPECT_EQ(read_file(dir / "scan (page 4).jpg"), jpeg);
  // Four units for three pictures: the text page that is left out counts as done too, and the
  // total is the number of pages.
  EXPECT_EQ(progress_events(),
            (Lines{R"(emit_to main tool-progress {"done":1,"job_id":"pages","total":4})",
                   R"(emit_to main tool-progress {"done":2,"job_id":"pages","total":4})",
                   R"(emit_to main tool-progress {"done":3,"job_id":"pages","total":4})",
                   R"(emit_to main tool-progress {"done":4,"job_id":"pages","total":4})"}));
  // With no scanned page at all the job is refused, where the file above, with just one text page,
  // succeeded and mentioned it.
  EXPECT_EQ(run({{"kind", "pdf_to_images"}, {"file", path("words.pdf")}}).text(),
            "This PDF is made of text and drawings, not pictures, so its pages can't be saved "
            "as pictures here.");
}

// Bad inputs get their sentence and leave the folder as it was: no result, no temporary.
TEST_F(ToolCommands, BadInputsAreRefusedWithTheirTextAndWriteNothing) {
  // The one sound PDF here has two pages. It serves as the first input of each join and as the
  // subject of the page choices that must fail.
  write_file(dir / "good.pdf", text_pdf(2));
  const std::string pdf = text_pdf(3);
  // The first third still begins like a PDF but has lost its end, unlike notes.pdf, which never
  // was one. Both must get the same sentence.
  write_file(dir / "cut.pdf", pdf.substr(0, pdf.size() / 3));
  write_file(dir / "empty.pdf", "");
  write_file(dir / "notes.pdf", "just some words, not a PDF");
  fs::create_directory(dir / "folder.pdf");
  // Opening a pipe for reading normally waits for a writer, and none ever comes here. A job that
  // opened it like a plain file would hang instead of refusing.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  // With a user password set, the file cannot be opened without it. Jobs that only read the file,
  // such as pdf_to_images, must refuse it as well.
  FixturePdf locked;
  locked.pages = {{.text = "secret"}};
  locked.user_password = "pw";
  locked.owner_password = "pw";
  write_file(dir / "locked.pdf", build_pdf(locked));
  // The bytes are no picture of any kind, so only the name can lead to the sentence about iPhone
  // pictures.
  write_file(dir / "IMG_2.HEIC", "garbage, not a picture");
  write_file(dir / "notes.txt", "words");
  write_file(dir / "photo.jpg",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(40, 30), ".jpg"));
  // Taken after the inputs are written and before the first job, so any later difference comes
  // from a job.
  const auto before = listing(dir.path());

  const std::string not_pdf = "That file doesn't look like a PDF that can be opened.";
  const std::string locked_text =
      "This PDF is locked with a password, so it can't be changed here.";
  // The good file goes first, so the refusal has to come although one input has already been
  // accepted.
  auto merge = [&](const char* second) {
    return OrderedJson{{"kind", "merge_pdfs"}, {"files", {path("good.pdf"), path(second)}}};
  };
  // "2-9" on two pages names page 3, the first one missing, not page 9. " , " holds only empty
  // parts and so picks nothing. Pages count from 1, which makes 0 a page that does not exist. A
  // password of two spaces counts as none. The blur of a broken HEIC without any spots reports the
  // picture, so the picture is looked at before the spots.
  struct Case {
    OrderedJson job;
    std::string refusal;
  } cases[] = {
      {merge("cut.pdf"), not_pdf},
      {merge("empty.pdf"), not_pdf},
      {merge("notes.pdf"), not_pdf},
      {merge("locked.pdf"), locked_text},
      {merge("folder.pdf"), "\"folder.pdf\" couldn't be opened."},
      {merge("pipe.pdf"), "\"pipe.pdf\" couldn't be opened."},
      {merge("gone.pdf"), "\"gone.pdf\" couldn't be opened."},
      {{{"kind", "merge_pdfs"}, {"files", {path("good.pdf")}}}, "Add at least two PDFs to join."},
      {{{"kind", "pick_pages"}, {"file", path("good.pdf")}, {"choice", "1, 4-2"}},
       "\"4-2\" isn't a page or a range like 2-4."},
      {{{"kind", "pick_pages"}, {"file", path("good.pdf")}, {"choice", "2-9"}},
       "Page 3 doesn't exist in that PDF."},
      {{{"kind", "pick_pages"}, {"file", path("good.pdf")}, {"choice", " , "}},
       "Pick at least one page."},
      {{{"kind", "rearrange"}, {"file", path("good.pdf")}, {"order", OrderedJson::array()}},
       "Pick at least one page."},
      {{{"kind", "rearrange"}, {"file", path("good.pdf")}, {"order", {{0, 0}}}},
       "Page 0 doesn't exist in that PDF."},
      {{{"kind", "lock_pdf"}, {"file", path("good.pdf")}, {"password", "  "}},
       "Type a password first."},
      {{{"kind", "lock_pdf"}, {"file", path("locked.pdf")}, {"password", "x"}}, locked_text},
      {{{"kind", "searchable"}, {"file", path("good.pdf")}},
       "Nothing to add: this PDF already has searchable text, or no words could be read from "
       "its pages."},
      {{{"kind", "searchable"}, {"file", path("pipe.pdf")}}, "\"pipe.pdf\" couldn't be opened."},
      {{{"kind", "pdf_to_images"}, {"file", path("locked.pdf")}}, locked_text},
      {{{"kind", "images_to_pdf"}, {"files", OrderedJson::array()}}, "Add at least one picture."},
      {{{"kind", "images_to_pdf"}, {"files", {path("photo.jpg"), path("IMG_2.HEIC")}}},
       "That iPhone picture (HEIC) couldn't be opened."},
      {{{"kind", "images_to_pdf"}, {"files", {path("photo.jpg"), path("notes.txt")}}},
       "\"notes.txt\" isn't a picture Vellumark can open."},
      {{{"kind", "shrink"}, {"files", {path("pipe.pdf")}}, {"max_side", 0}, {"quality", 80}},
       "\"pipe.pdf\" couldn't be opened."},
      {{{"kind", "blur"}, {"file", path("photo.jpg")}, {"spots", OrderedJson::array()}},
       "Pick at least one area to hide."},
      {{{"kind", "blur"}, {"file", path("IMG_2.HEIC")}, {"spots", OrderedJson::array()}},
       "That iPhone picture (HEIC) couldn't be opened."},
      {{{"kind", "strip_location"}, {"files", {path("IMG_2.HEIC")}}},
       "That iPhone picture (HEIC) couldn't be opened."},
  };
  for (const Case& c : cases) {
    const Answer a = run(c.job);
    // Without an answer there is no text to compare, so a job that hangs ends the test here.
    ASSERT_TRUE(a.answered) << c.job.dump();
    EXPECT_FALSE(a.ok) << c.job.dump();
    EXPECT_EQ(a.text(), c.refusal) << c.job.dump();
  }
  // One look after the whole list is enough: a file left by any of the jobs would still be there.
  EXPECT_EQ(listing(dir.path()), before);
}

// A job that cannot be decoded is refused before any work, with the reader's reason; keys a
// job does not know are ignored.
TEST_F(ToolCommands, AJobIsDecodedStrictly) {
  write_file(dir / "a.jpg",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(40, 30), ".jpg"));
  // Each refusal names the argument and the command before the reader's own reason.
  const std::string prefix = "invalid args `job` for command `tool_run`: ";
  const std::string a = path("a.jpg");
  // The arguments are raw text because a JSON object built in code could not hold the key "file"
  // twice, as the last case needs. The number cases sit outside their types: 300 is above 255, the
  // most a u8 holds, and -1 is below the least u32.
  struct Case {
    std::string args;
    std::string reason;
  } cases[] = {
      {R"({"job": {"kind": "shrink", "files": [")" + a + R"("], "max_side": 0}})",
       "missing field `quality`"},
      {R"({"job": {"kind": "shrink", "files": [")" + a + R"("], "max_side": 0, "quality": 300}})",
       "invalid value: integer `300`, expected u8"},
      {R"({"job": {"kind": "shrink", "files": [")" + a + R"("], "max_side": -1, "quality": 80}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"job": {"kind": "rearrange", "file": ")" + a + R"(", "order": [[1, 0, 0]]}})",
       "invalid length 3, expected a tuple of size 2"},
      {R"({"job": {"kind": "blur", "file": ")" + a + R"(", "spots": [[0, 0, 1]]}})",
       "invalid length 3, expected a tuple of size 4"},
      {R"({"job": {"kind": "convert", "files": [], "to": "gif"}})",
       "unknown variant `gif`, expected one of `png`, `jpeg`, `bmp`, `tiff`"},
      {R"({"job": {"kind": "explode"}})", "unknown variant `explode`"},
      {R"({"job": {"kind": "searchable", "file": 7}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"job": {"kind": "searchable", "file": "x", "file": "y"}})", "duplicate"},
  };
  for (const Case& c : cases) {
    const Answer answer = h.call("tool_run", c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    // The prefix must open the text, while the reason may stand anywhere in it, so words around
    // the reason do not break the test.
    EXPECT_TRUE(answer.text().starts_with(prefix)) << answer.text();
    EXPECT_NE(answer.text().find(c.reason), std::string::npos) << answer.text();
  }
  // A call without any job is refused in the same form as one with a bad job.
  EXPECT_EQ(h.call("tool_run", "{}").text().substr(0, prefix.size()), prefix);
  // a.jpg is a sound picture that several of the refused jobs name, so a job that ran in spite of
  // its error would have left a second file.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a.jpg"}));

  // Unknown keys stand at both levels, "colour" inside the job and "more" beside it, and neither
  // stops the job from running.
  const Answer extra = h.call("tool_run", R"({"job": {"kind": "strip_location", "files": [")" + a +
                                              R"("], "colour": "blue"}, "more": 1})");
  ASSERT_TRUE(extra.ok) << extra.json;
  EXPECT_EQ(extra.value["outputs"], OrderedJson::array({path("a (no location).jpg")}));
}

// A recogniser that reads one line on each page and, at the page `hold_at`, waits until the
// test lets it go on.
class GateRecognizer final : public TextRecognizer {
 public:
  // Calls count from 1, so a hold_at of 0 never matches and the recogniser runs straight through.
  explicit GateRecognizer(int hold_at) : hold_at_(hold_at) {}

  std::expected<std::vector<TextObservation>, RecognitionFailure> recognize(
      const std::string&, const TextRecognitionRequest&) const override {
    // Waiting gives the mutex back, so the test's thread can still use calls() and open() while a
    // page is held here. The condition on open_ also covers an open() that comes before the wait,
    // and a wake-up without cause.
    std::unique_lock lock(mutex_);
    if (++calls_ == hold_at_) cv_.wait(lock, [&] { return open_; });
    // The parentheses make the text pass through the escaping of PDF strings on its way into the
    // file.
    return std::vector<TextObservation>{
        {TextCandidate{"Invoice 2041 (paid in full)"}, NormalizedRect{0.1, 0.8, 0.5, 0.05}}};
  }
  // The flag is set under the same mutex that the waiting side checks it with, so the wake-up
  // cannot fall between that check and the wait.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Includes a call that is being held, because the count goes up before the wait. The test relies
  // on this to learn that page four has been reached.
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  int hold_at_;
  // These are mutable because the interface makes recognize const, while this one has to count and
  // wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable int calls_ = 0;
  bool open_ = false;
};

// A 20-page "searchable" job tells of every page; stopped after the third it ends with the
// stop text and leaves no file.
TEST_F(ToolCommands, ASearchableJobTellsEachPageAndStopsWhenAsked) {
  const std::string jpeg =
      vellumark::testing::encode(vellumark::testing::quadrant_picture(200, 150), ".jpg");
  FixturePdf pdf;
  // The 20 pages are all scans without text, so each needs the recogniser and its call count
  // equals the page being read.
  for (int i = 0; i < 20; ++i) pdf.pages.push_back(scanned_page(jpeg, 200, 150));
  write_file(dir / "scan.pdf", build_pdf(pdf));
  const OrderedJson job = {{"kind", "searchable"}, {"file", path("scan.pdf")}};

  GateRecognizer whole(0);
  // The platform holds a plain pointer, so the recogniser has to live until the run has ended.
  h.platform.text_recognizer = &whole;
  const Answer done = run(job, "whole");
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(done.value["message"], "Made 20 pages searchable. Saved scan (searchable).pdf.");
  const Lines events = progress_events();
  // One event for each of the 20 pages, the last one with done equal to total.
  ASSERT_EQ(events.size(), 20u);
  EXPECT_EQ(events.back(), R"(emit_to main tool-progress {"done":20,"job_id":"whole","total":20})");
  const std::string searchable = read_file(dir / "scan (searchable).pdf");
  EXPECT_EQ(vellumark::testing::qpdf_check(searchable), 0);
  // The layer's stream is written uncompressed, so its operators can be found in the raw file.
  // Each parenthesis of the recognised text has a backslash before it.
  EXPECT_NE(searchable.find("(Invoice 2041 \\(paid in full\\)) Tj"), std::string::npos);
  // Its own result has text on every page now: nothing to add.
  EXPECT_EQ(run({{"kind", "searchable"}, {"file", path("scan (searchable).pdf")}}).text(),
            "Nothing to add: this PDF already has searchable text, or no words could be read "
            "from its pages.");

  // Removes the first result so that the listing at the end can show that the stopped run wrote
  // none. The recorded calls are cleared as well, so that the events are counted from zero.
  fs::remove(dir / "scan (searchable).pdf");
  h.shell.clear_calls();
  // Holds the job inside page four, when three pages are finished and sixteen have not begun.
  GateRecognizer held(4);
  h.platform.text_recognizer = &held;
  // Starts the job without waiting for its answer, as the test has to act while the job is
  // running.
  auto pending = h.start("tool_run", OrderedJson{{"job", job}, {"jobId", "held"}}.dump());
  // Polls for at most 3000 × 10 ms, about 30 seconds, and goes on as soon as the fourth call has
  // begun.
  for (int i = 0; i < 3000 && held.calls() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(held.calls(), 4) << "the fourth page is being read";
  // A page is told of only after it is done, so the page being held has no event yet.
  EXPECT_EQ(progress_events().size(), 3u);
  // An id that no job has gives false and must leave the running job alone, which the next line
  // shows by still finding it.
  EXPECT_EQ(h.call("tool_cancel", R"({"jobId": "someone else"})").value, false);
  // The stop has to come before open(). In the other order the job could read further pages before
  // the stop arrived, and the count of 4 below would not be certain.
  EXPECT_EQ(h.call("tool_cancel", R"({"jobId": "held"})").value, true);
  held.open();
  const Answer stopped = pending.wait();
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text(), "Stopped before the end. Nothing more was saved.");
  EXPECT_EQ(held.calls(), 4) << "no page after the stop is read";
  // Page four may still be told of: the stop is looked for before each page, and the one being
  // read is allowed to finish its unit.
  EXPECT_LE(progress_events().size(), 4u);
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"scan.pdf"}));
  // The entry goes away with its job, so the same id is unknown once the answer is there.
  EXPECT_EQ(h.call("tool_cancel", R"({"jobId": "held"})").value, false) << "it has ended";
}

// Progress goes to the window that asked, only with an id; a stop between the inputs of a
// job with several files keeps what was saved.
TEST_F(ToolCommands, ProgressGoesToTheCallingWindowOnlyWithAnId) {
  // The two inputs are of different kinds, and each is one unit of the job, hence two events
  // below.
  const auto picture = vellumark::testing::quadrant_picture(80, 60);
  write_file(dir / "one.png", vellumark::testing::encode(picture, ".png"));
  write_file(dir / "two.jpg", vellumark::testing::encode(picture, ".jpg"));
  const OrderedJson job = {{"kind", "images_to_pdf"},
                           {"files", {path("one.png"), path("two.jpg")}}};
  // Without an id the job runs the same way but has no progress callback.
  ASSERT_TRUE(run(job).ok);
  EXPECT_TRUE(progress_events().empty());
  // The last argument names the calling window. The events must go to "grab" and not to "main",
  // where the other tests receive theirs.
  ASSERT_TRUE(h.call("tool_run", OrderedJson{{"job", job}, {"jobId", "j"}}.dump(), "grab").ok);
  EXPECT_EQ(progress_events(),
            (Lines{R"(emit_to grab tool-progress {"done":1,"job_id":"j","total":2})",
                   R"(emit_to grab tool-progress {"done":2,"job_id":"j","total":2})"}));
  // A job of one unit tells nothing.
  h.shell.clear_calls();
  // This run has an id, so the silence comes from the kind of job and not from a missing id.
  ASSERT_TRUE(
      run({{"kind", "blur"}, {"file", path("one.png")}, {"spots", {{0, 0, 1, 1}}}}, "b").ok);
  EXPECT_TRUE(progress_events().empty());
}

// The PDF reader processes this process started that are still there.
std::vector<pid_t> running_readers() {
  // Lists processes by walking /proc, where each numeric folder is one process. The calls that
  // take an error code do not throw when a process vanishes during the walk.
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    // If the process ended meanwhile, the file cannot be read and the line stays empty. No
    // parenthesis is then found and the entry is skipped.
    std::string line;
    std::getline(stat, line);
    // "pid (name) state parent ...", the name cut to 15 bytes.
    const size_t open = line.find('(');
    // Searches from the right because a process name may itself contain a closing parenthesis; the
    // last one on the line ends the name.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // What follows the name starts with the state and the parent's id. The state is read only to
    // get past it, so a reader that has ended but has not been waited for still counts.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Comparing the parent keeps out readers that belong to other processes, such as another run
    // of the tests. The name has exactly the 15 bytes that the system keeps.
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "vellumark-pdf-r")
      found.push_back(std::stoi(pid));
  }
  return found;
}

// A stop ends a job while its page-text reader is still laying the pages out, and ends the
// reader with it, leaving no file. The first page's text is drawn over itself so often that
// its layout takes the reader far longer than this test waits for any answer, and the blank
// pages after it give the reader limits that long too.
TEST_F(ToolCommands, AStopEndsAJobWhoseReaderIsStillReadingItsPages) {
  // 100,000 lines of 25 bytes make about 2.5 MB of text, all of it drawn on one spot of the first
  // page.
  std::string tangled;
  for (int i = 0; i < 100'000; ++i) tangled += "overlap text drawn again\n";
  // One crowded page and 39 empty ones.
  std::vector<std::string> pages(40);
  pages.front() = tangled;
  vellumark::testing::write_pdf(dir / "slow.pdf", pages, {.lines_on_one_spot = true});
  const OrderedJson job = {{"kind", "searchable"}, {"file", path("slow.pdf")}};
  auto pending = h.start("tool_run", OrderedJson{{"job", job}, {"jobId", "slow"}}.dump());
  // Waits up to about 30 seconds for the reader to appear, looking every 10 ms.
  for (int i = 0; i < 3000 && running_readers().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Without this check the stop could arrive before any reader was started, and the test would
  // pass without having shown that a reader is ended.
  ASSERT_FALSE(running_readers().empty()) << "the reader is reading";
  EXPECT_EQ(h.call("tool_cancel", R"({"jobId": "slow"})").value, true);
  const Answer stopped = pending.wait();
  // The wait may give up without an answer. That has to be told apart from a refusal, as both have
  // ok false.
  ASSERT_TRUE(stopped.answered) << "the stop did not end the job";
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text(), kStoppedText);
  // Looked at straight after the answer and without polling: the job must have ended its reader
  // and waited for it before it replied.
  EXPECT_TRUE(running_readers().empty()) << "the reader is gone";
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"slow.pdf"}));
}

// A job of several results whose second one cannot be saved keeps the first, goes no
// further, and says the save failed. The second input lies where no file can be made, by
// root either: the folder of this process's open descriptors.
TEST_F(ToolCommands, AFailedSaveKeepsTheResultsSavedBeforeIt) {
  const auto picture = vellumark::testing::quadrant_picture(40, 30);
  for (const char* name : {"a.png", "b.png", "c.png"})
    write_file(dir / name, vellumark::testing::encode(picture, ".png"));
  // An open descriptor gives b.png a second path under /proc/self/fd. It can be read through that
  // path, but no new file can be made in that folder.
  const int held = ::open((dir / "b.png").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The input that cannot be saved stands in the middle: the first shows that earlier results are
  // kept, the third that the job goes no further.
  const OrderedJson files = {path("a.png"), "/proc/self/fd/" + std::to_string(held), path("c.png")};
  struct Case {
    OrderedJson job;
    std::string first;
  } cases[] = {
      {{{"kind", "shrink"}, {"files", files}, {"max_side", 0}, {"quality", 80}}, "a (smaller).png"},
      {{{"kind", "convert"}, {"files", files}, {"to", "bmp"}}, "a (converted).bmp"},
      {{{"kind", "strip_location"}, {"files", files}}, "a (no location).png"},
  };
  // Compared by name after each case, with just the first result added. A result for c.png or a
  // leftover temporary would make the sets differ.
  const auto before = listing(dir.path());
  for (const Case& c : cases) {
    const Answer a = run(c.job);
    EXPECT_FALSE(a.ok) << c.first;
    EXPECT_EQ(a.text(), kSaveFailedText) << c.first;
    auto expected = before;
    expected.insert(c.first);
    EXPECT_EQ(listing(dir.path()), expected) << c.first;
    // Decoding shows that the kept file is a whole picture and not merely a name in the folder.
    EXPECT_EQ(vellumark::testing::decode(read_file(dir / c.first)).width(), 40) << c.first;
    // Each case has to start from the same folder, as `before` is taken only once.
    fs::remove(dir / c.first);
  }
  ::close(held);
}

// The files of a folder with their bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
  // Hidden files are included, since the iterator leaves out only "." and "..". The test below
  // depends on that to notice temporaries.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = read_file(entry.path());
  return files;
}

// A save that meets a failing disk at every write, and at every call that names the new file,
// in turn: the job is refused with the words of a failed save, every input keeps its bytes,
// and what is new in the folder is only results saved whole before the failure, never a part
// of one nor a hidden file.
TEST_F(ToolCommands, AJobWhoseSaveMeetsAFailingDiskLeavesTheFilesAsTheyWere) {
  write_file(dir / "a.pdf", text_pdf(2));
  write_file(dir / "b.pdf", text_pdf(1));
  const auto picture = vellumark::testing::quadrant_picture(60, 40);
  for (const char* name : {"x.png", "y.png", "z.png"})
    write_file(dir / name, vellumark::testing::encode(picture, ".png"));
  // One job writes a single result, the other three. With the second, a failure can come after
  // some results are already complete.
  const OrderedJson jobs[] = {
      {{"kind", "merge_pdfs"}, {"files", {path("a.pdf"), path("b.pdf")}}},
      {{"kind", "shrink"},
       {"files", {path("x.png"), path("y.png"), path("z.png")}},
       {"max_side", 30},
       {"quality", 80}},
  };
  // `persistent` goes to the fault setter together with the error. The full disk is the one case
  // here that sets it, while the others are described as single failures.
  struct Case {
    const char* what;
    FileCall call;
    int error;  // 0: a write cut short, then a full disk
    bool persistent;
  };
  const Case cases[] = {
      {"a disk that is full", FileCall::write, ENOSPC, true},
      {"a write cut short", FileCall::write, 0, false},
      {"a device that fails once", FileCall::write, EIO, false},
      {"a name that cannot be given", FileCall::rename, EIO, false},
  };
  // The bytes are read before the first fault, as the reference for all rounds.
  const auto inputs = contents(dir.path());
  for (const OrderedJson& job : jobs) {
    for (const Case& c : cases) {
      // n is the call that fails. It grows until a run ends without reaching the fault, which
      // means that each such call of the job has failed in its turn. If a job made three writes, n
      // = 1, 2 and 3 would fail and n = 4 would end the loop.
      for (int n = 1;; ++n) {
        SCOPED_TRACE(job["kind"].get<std::string>() + ", " + c.what + " at call " +
                     std::to_string(n));
        bool fired = false;
        Answer answer;
        {
          // The faults are in force only within this block, so the test's own reading and removing
          // below meets a working disk. fired() has to be asked before the block ends.
          vellumark::testing::FileFaultsForTest faults;
          faults.fail_at(c.call, n, c.error, c.persistent);
          answer = run(job);
          fired = faults.fired();
        }
        // contents() returns a finished map, so files may be removed from the folder while this
        // loop goes through it.
        for (const auto& [name, bytes] : contents(dir.path())) {
          if (auto input = inputs.find(name); input != inputs.end()) {
            EXPECT_EQ(bytes, input->second) << name << " is an input: it keeps its bytes";
            continue;
          }
          EXPECT_FALSE(name.starts_with(".")) << name << " is left over";
          // A whole join has 2 + 1 = 3 pages. A whole shrunk picture is 30 pixels wide, its longer
          // side brought down from 60.
          if (name.ends_with(".pdf"))
            EXPECT_EQ(pdfinfo(dir / name).pages, 3) << name;
          else
            EXPECT_EQ(vellumark::testing::decode(bytes).width(), 30) << name;
          // Frees the name for the next round, which would otherwise save its result under a name
          // with " 2".
          fs::remove(dir / name);
        }
        // The loop above checks only the files it finds. The count shows that no input has
        // disappeared and that the results were removed.
        EXPECT_EQ(contents(dir.path()).size(), inputs.size());
        // The fault was never reached, so this was an ordinary run and it has to succeed. A job
        // that failed for some other reason would be caught here.
        if (!fired) {
          EXPECT_TRUE(answer.ok) << answer.json;
          break;
        }
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text(), kSaveFailedText);
      }
    }
  }
}

// The real recogniser reads the words of a scan, and pdftotext then finds them in the
// searchable copy.
TEST_F(ToolCommands, ASearchableScanIsReadByAnOutsideReader) {
  // Large letters with a margin keep the real recogniser's task easy: the test is about the path
  // from picture to searchable file, not about hard scans.
  const auto text =
      vellumark::testing::text_picture("QUARTERLY INVOICE\nPAID IN FULL", 1200, 300, 64, 40);
  const std::string jpeg = vellumark::testing::encode(text, ".jpg", 95);
  FixturePdf pdf;
  pdf.pages = {scanned_page(jpeg, 1200, 300)};
  write_file(dir / "scan.pdf", build_pdf(pdf));
  // Replaces the harness's prepared answers with real recognition for this test. It is declared
  // before the run because the platform only points to it.
  TesseractRecognizer tesseract;
  h.platform.text_recognizer = &tesseract;
  const Answer a = run({{"kind", "searchable"}, {"file", path("scan.pdf")}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["message"], "Made 1 page searchable. Saved scan (searchable).pdf.");
  const std::string words = vellumark::testing::pdftotext(read_file(dir / "scan (searchable).pdf"));
  // Each line is looked for on its own, so the test does not depend on how pdftotext separates the
  // two.
  EXPECT_NE(words.find("QUARTERLY INVOICE"), std::string::npos) << words;
  EXPECT_NE(words.find("PAID IN FULL"), std::string::npos) << words;
}

// A photo with a location, alone or with a second located picture appended after it (as
// phones write them), comes back without any location and ends at its main picture.
TEST_F(ToolCommands, StripLocationLeavesNoLocationEvenInAnAppendedPicture) {
  // gps_tags needs the program, so without it the test is skipped rather than failed.
  if (!vellumark::testing::have_program("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const auto picture = vellumark::testing::quadrant_picture(64, 48);
  // One located JPEG is the base of all four inputs; the others add bytes behind it or inside its
  // head.
  const std::string located = vellumark::testing::jpeg_with_details(picture, {.gps = true});
  write_file(dir / "alone.jpg", located);
  write_file(dir / "pair.jpg",
             located + vellumark::testing::jpeg_with_details(
                           vellumark::testing::quadrant_picture(16, 16), {.gps = true}));
  // Bytes between a JFIF header and the EXIF segment that a reader of the head must pass
  // over: fill bytes, which JPEG allows before any marker, and stray bytes, which decoders
  // read past.
  const std::string jfif("\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  // Builds a JPEG with a JFIF header in front: the start marker, the header, the inserted bytes,
  // then the located picture without its own two-byte start marker. The header above is given with
  // its length of 18 because it contains zero bytes, at which a plain C string would end.
  auto after_jfif = [&](const std::string& inserted) {
    return "\xFF\xD8" + jfif + inserted + located.substr(2);
  };
  write_file(dir / "filled.jpg", after_jfif("\xFF\xFF"));
  write_file(dir / "stray.jpg", after_jfif("junk"));
  const char* inputs[] = {"alone.jpg", "pair.jpg", "filled.jpg", "stray.jpg"};
  OrderedJson files = OrderedJson::array();
  for (const char* name : inputs) {
    // Each input must show a location to begin with, or finding none in its copy would prove
    // nothing. This also shows that exiftool gets past the inserted bytes.
    ASSERT_NE(gps_tags(dir / name), "") << name;
    files.push_back(path(name));
  }
  const Answer a = run({{"kind", "strip_location"}, {"files", files}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["message"],
            "Saved 4 clean copies. Location, camera and other hidden details are gone.");
  for (const char* name : {"alone (no location).jpg", "pair (no location).jpg",
                           "filled (no location).jpg", "stray (no location).jpg"}) {
    EXPECT_EQ(gps_tags(dir / name), "") << name;
    const std::string bytes = read_file(dir / name);
    // Looks through the whole file for the segment's signature, so EXIF data that exiftool did not
    // report would be noticed as well.
    EXPECT_EQ(bytes.find("Exif"), std::string::npos) << name;
    // FF D9 is JPEG's end marker: nothing may follow the main picture.
    EXPECT_TRUE(bytes.ends_with("\xFF\xD9")) << name;
    // The search starts after the file's own start marker. Within compressed picture data an FF
    // byte is followed by 00 or a restart marker, so another FF D8 would mean another picture.
    EXPECT_EQ(bytes.find("\xFF\xD8", 2), std::string::npos) << name << " holds a second picture";
  }
}

// The PDFs' facts for the page: unreadable and foreign files give null pages, a locked one
// says so, whatever the file is (a pipe is not waited on).
TEST_F(ToolCommands, PdfInfoAnswersEveryPath) {
  // The one unprotected PDF among the paths; its three pages show that a real count comes through
  // between the failures.
  write_file(dir / "good.pdf", text_pdf(3));
  write_file(dir / "notes.pdf", "words");
  // Has no writer, so an attempt to read it in the ordinary way would block the whole reply.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  FixturePdf locked;
  locked.pages = {{.text = "secret"}};
  locked.user_password = "pw";
  locked.owner_password = "pw";
  write_file(dir / "locked.pdf", build_pdf(locked));
  // An empty user password lets anyone open the file, although it is encrypted and has an owner
  // password. It therefore counts as not locked and its page is counted.
  FixturePdf open_locked = locked;
  open_locked.user_password = "";
  write_file(dir / "owner-only.pdf", build_pdf(open_locked));
  // The empty name stands for the folder itself, which is a path that exists but is no file.
  OrderedJson paths = OrderedJson::array();
  for (const char* name :
       {"good.pdf", "gone.pdf", "notes.pdf", "locked.pdf", "owner-only.pdf", "pipe.pdf", ""})
    paths.push_back(*name ? path(name) : dir.path().string());
  const Answer a = h.call("tool_pdf_info", OrderedJson{{"paths", paths}}.dump());
  ASSERT_TRUE(a.ok) << a.json;
  // `pages` is a JSON value so that a row can hold either a number or null.
  auto row = [&](const char* name, OrderedJson pages, bool locked_flag) {
    return OrderedJson{
        {"path", path(name)}, {"name", name}, {"pages", pages}, {"locked", locked_flag}};
  };
  OrderedJson folder_row = {{"path", dir.path().string()},
                            {"name", dir.path().filename().string()},
                            {"pages", nullptr},
                            {"locked", false}};
  // One row for each path, in the order asked. A path that fails gives null pages in its own row
  // and does not fail the whole call.
  EXPECT_EQ(a.value,
            OrderedJson::array({row("good.pdf", 3, false), row("gone.pdf", nullptr, false),
                                row("notes.pdf", nullptr, false), row("locked.pdf", nullptr, true),
                                row("owner-only.pdf", 1, false), row("pipe.pdf", nullptr, false),
                                folder_row}));
}

// The blur finder's reply: a 900-pixel preview and the spots of the words read.
TEST_F(ToolCommands, BlurFindGivesAPreviewAndTheSpotsOfTheWordsRead) {
  write_file(dir / "shot.png",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(300, 200), ".png"));
  // The prepared answer has an address followed by a plain word, in a line that starts at the
  // picture's left edge.
  h.recognizer.set_answer(std::vector<TextObservation>{
      {TextCandidate{"ann@example.com wrote"}, NormalizedRect{0.0, 0.5, 0.8, 0.1}}});
  const Answer a = h.call("tool_blur_find", OrderedJson{{"path", path("shot.png")}}.dump());
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["read_ok"], true);
  // Just the address becomes a spot; "wrote" adds none. Its x is 0 because it begins the line and
  // the line begins at 0.
  ASSERT_EQ(a.value["spots"].size(), 1u);
  EXPECT_EQ(a.value["spots"][0]["kind"], "email");
  EXPECT_EQ(a.value["spots"][0]["x"], 0);

  // The preview's longer side is 900 pixels, a small picture's enlarged.
  write_file(dir / "banner.png",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(4000, 1000), ".png"));
  write_file(dir / "strip.jpg",
             vellumark::testing::encode(vellumark::testing::quadrant_picture(1000, 4000), ".jpg"));
  // The sides keep their ratio: 300 × 200 is enlarged three times to 900 × 600, and 4000 × 1000
  // shrinks to 900 × 225. The third picture is upright, so its height is the side that becomes
  // 900.
  struct Case {
    const char* name;
    int width, height;
  } previews[] = {{"shot.png", 900, 600}, {"banner.png", 900, 225}, {"strip.jpg", 225, 900}};
  for (const Case& c : previews) {
    const Answer found = h.call("tool_blur_find", OrderedJson{{"path", path(c.name)}}.dump());
    ASSERT_TRUE(found.ok) << found.json;
    const std::string preview = found.value["preview"];
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(preview.starts_with(prefix));
    // The preview comes as a data URL. What follows the prefix must decode on its own to a JPEG.
    const auto bytes = base64_decode(std::string_view(preview).substr(prefix.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(picture_kind(*bytes), PictureKind::Jpeg) << c.name;
    const auto decoded = vellumark::testing::decode(*bytes);
    EXPECT_EQ(decoded.width(), c.width) << c.name;
    EXPECT_EQ(decoded.height(), c.height) << c.name;
    // Two corner colours show that the preview holds the picture itself: a blank one of the right
    // size would pass the checks above.
    EXPECT_EQ(vellumark::testing::corner_colour(decoded, 0), "red") << c.name;
    EXPECT_EQ(vellumark::testing::corner_colour(decoded, 3), "white") << c.name;
  }

  // Reading no words at all is not a refusal: the reply still comes, with read_ok false and an
  // empty list of spots.
  h.recognizer.set_answer(std::vector<TextObservation>{});
  const Answer none = h.call("tool_blur_find", OrderedJson{{"path", path("shot.png")}}.dump());
  EXPECT_EQ(none.value["read_ok"], false);
  EXPECT_EQ(none.value["spots"], OrderedJson::array());
  write_file(dir / "words.png", "words");
  EXPECT_EQ(h.call("tool_blur_find", OrderedJson{{"path", path("words.png")}}.dump()).text(),
            "\"words.png\" isn't a picture Vellumark can open.");
  // The finder only looks: the folder holds the four inputs and nothing else.
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"shot.png", "banner.png", "strip.jpg", "words.png"}));
}

// The dialogs, as a recording stand-in shows what was asked of them.
TEST_F(ToolCommands, PickFilesShowsTheKindsFilterAndGivesThePaths) {
  // `asked` is a part of the recorded dialog call, so each case checks just what it is about. The
  // kind "PDF" in capitals is not the same as "pdf" and gives a dialog without extensions.
  struct Case {
    std::string args;
    std::string asked;
  } cases[] = {
      {R"({"kind": "pdf"})", R"("extensions":["pdf"],"filter_name":"PDF")"},
      {R"({"kind": "image", "multiple": true})", R"("filter_name":"Pictures")"},
      {R"({"kind": "PDF", "multiple": null})", R"("extensions":[])"},
  };
  h.dialogs.open_answer = {dir / "a.pdf", dir / "b c.pdf"};
  for (const Case& c : cases) {
    // Cleared for each case so that the first recorded call is the one this case made.
    h.dialogs.clear_calls();
    const Answer a = h.call("pick_files", c.args);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value, OrderedJson::array({path("a.pdf"), path("b c.pdf")}));
    ASSERT_EQ(h.dialogs.calls().size(), 1u);
    EXPECT_NE(h.dialogs.calls()[0].find(c.asked), std::string::npos) << h.dialogs.calls()[0];
  }
  // Still the call of the last case, whose "multiple" was null: null counts as false.
  EXPECT_NE(h.dialogs.calls()[0].find(R"("multiple":false)"), std::string::npos);
  // An empty answer from the dialog gives an empty list, not an error.
  h.dialogs.open_answer.clear();
  EXPECT_EQ(h.call("pick_files", R"({"kind": "pdf"})").value, OrderedJson::array());
}

TEST_F(ToolCommands, SavePngReplacesWholeOrRefuses) {
  const std::string png =
      vellumark::testing::encode(vellumark::testing::quadrant_picture(20, 10), ".png");
  // The picture travels as text: the picture kind's prefix, then the bytes in base64.
  const std::string url = "data:image/png;base64," + base64_encode(png);
  auto args = [](const std::string& data_url) {
    return OrderedJson{{"dataUrl", data_url}, {"name", "recap.png"}}.dump();
  };
  write_file(dir / "old.png", "the old picture");
  h.dialogs.save_answer = dir / "old.png";
  const Answer saved = h.call("save_png", args(url));
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.value, true);
  // The file must equal the new picture byte for byte, so nothing of the old content may remain.
  EXPECT_EQ(read_file(dir / "old.png"), png);
  EXPECT_NE(h.dialogs.calls().back().find(R"("filter_name":"PNG picture")"), std::string::npos);
  EXPECT_NE(h.dialogs.calls().back().find(R"("suggested_name":"recap.png")"), std::string::npos);

  h.dialogs.clear_calls();
  // Three ways to be wrong: another picture type in the prefix, a character outside the base64
  // alphabet at the end, and the prefix in capitals, as it is compared exactly.
  for (const std::string& bad : {"data:image/jpeg;base64," + base64_encode(png), url + "!",
                                 std::string("DATA:image/png;base64,") + "AAAA"}) {
    EXPECT_EQ(h.call("save_png", args(bad)).text(), "That image couldn't be saved.");
  }
  EXPECT_TRUE(h.dialogs.calls().empty()) << "no dialog for a bad picture";

  // A name as long as the file system takes (255 bytes), new or replacing an old file.
  const std::string longest = std::string(251, 'r') + ".png";
  // 251 letters and ".png" make 255 bytes. A temporary file named by adding something to this name
  // would be too long to create, so the save must not depend on one. The first round makes the
  // file, the second replaces it.
  h.dialogs.save_answer = dir / longest;
  for (int time = 0; time < 2; ++time) {
    const Answer long_name = h.call("save_png", args(url));
    ASSERT_TRUE(long_name.ok) << long_name.json;
    EXPECT_EQ(long_name.value, true);
    EXPECT_EQ(read_file(dir / longest), png);
  }

  // The chosen folder does not exist. The picture itself was good, so the refusal speaks of the
  // place and not of the image.
  h.dialogs.save_answer = dir / "missing" / "recap.png";
  EXPECT_EQ(h.call("save_png", args(url)).text(), "The image couldn't be saved there.");
  // With no path from the dialog the reply is a successful false, which a page can tell apart from
  // a failed save.
  h.dialogs.save_answer.reset();
  EXPECT_EQ(h.call("save_png", args(url)).value, false);
  // After all these saves and refusals just the two chosen files remain, with no temporary among
  // them.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"old.png", longest}));
}

}  // namespace
}  // namespace vellumark::app
