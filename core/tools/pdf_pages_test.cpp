/*
 * Builds small PDFs, passes them through `write_pages_pdf` or `add_picture_page`, and reads the
 * result back in several ways. `load_all` makes the input documents, `read_back` opens the written
 * bytes with qpdf to look at objects, and `page_words` gives the text of the pages in order.
 * Markers planted in the inputs show what must not be carried over. The last test closes the
 * circle by extracting with `page_picture` the image that a new page was made from.
 */
#include "core/tools/pdf_pages.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/tools/pdf_page_content.h"

namespace vellumark {
namespace {

using testing::FixturePage;
using testing::FixturePdf;

// The position in `files` becomes the `doc` index of a pick. `write_pages_pdf` takes the documents
// by value, so the tests load a fresh list for each call.
std::vector<LoadedPdf> load_all(const std::vector<std::string>& files) {
  std::vector<LoadedPdf> docs;
  for (const std::string& bytes : files) {
    auto doc = load_pdf(bytes);
    if (!doc) throw std::runtime_error("fixture did not load");
    docs.push_back(std::move(*doc));
  }
  return docs;
}

// Makes one page for each text. `shape` carries the settings of the whole file, such as a
// password, and is taken by value so that adding pages leaves the caller's copy alone.
std::string pages_pdf(const std::vector<std::string>& texts, FixturePdf shape = {}) {
  for (const std::string& text : texts) shape.pages.push_back({.text = text});
  return testing::build_pdf(shape);
}

// The written PDF as qpdf reads it.
struct Output {
  // Held by pointer so that an `Output` can be moved while the QPDF stays where it is. Declared
  // before `pages`, it is destroyed after the handles that refer to it.
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  std::vector<QPDFObjectHandle> pages;
};

// qpdf reads from the given buffer without copying it, so `bytes` has to live as long as the
// `Output` is used for reading objects.
Output read_back(const std::string& bytes) {
  Output out;
  out.pdf->processMemoryFile("out.pdf", bytes.data(), bytes.size());
  for (auto& page : QPDFPageDocumentHelper(*out.pdf).getAllPages())
    out.pages.push_back(page.getObjectHandle());
  return out;
}

// The page texts pdftotext reads, in order (pages split at form feeds, words trimmed).
std::vector<std::string> page_words(const std::string& pdf) {
  std::vector<std::string> pages;
  std::string text = testing::pdftotext(pdf);
  size_t start = 0;
  // For "one\n\ftwo\n\f" the form feeds are at 4 and 9, which gives "one" and "two". `start` is
  // then 10, the length of the text, so the closing form feed adds no empty page.
  while (start < text.size()) {
    size_t end = text.find('\f', start);
    // Text after the last form feed still counts as a page.
    if (end == std::string::npos) end = text.size();
    std::string page = text.substr(start, end - start);
    const size_t a = page.find_first_not_of(" \n");
    const size_t b = page.find_last_not_of(" \n");
    // A blank page stays in the list as an empty string, so positions keep matching page numbers.
    pages.push_back(a == std::string::npos ? "" : page.substr(a, b - a + 1));
    start = end + 1;
  }
  return pages;
}

TEST(WritePagesPdf, JoinsDocumentsInFileOrder) {
  const std::string first = pages_pdf({"alpha", "bravo", "charlie"});
  const std::string second = pages_pdf({"delta", "echo"});
  std::vector<PagePick> picks;
  for (std::uint32_t p = 1; p <= 3; ++p) picks.push_back({0, p});
  for (std::uint32_t p = 1; p <= 2; ++p) picks.push_back({1, p});
  auto written = write_pages_pdf(load_all({first, second}), picks);
  ASSERT_TRUE(written);
  // An empty qpdf document starts at a lower version; the 1.5 comes from the minimum version set
  // on the writer.
  EXPECT_EQ(written->substr(0, 8), "%PDF-1.5");
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  EXPECT_EQ(page_words(*written),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
}

TEST(WritePagesPdf, KeepsPickedPagesInPickOrderWithRepeats) {
  const std::string doc = pages_pdf({"one", "two", "three"});
  // Page 3 comes before page 1 and again after it, so sorting the picks or dropping repeats would
  // change the result.
  auto written = write_pages_pdf(load_all({doc}), std::vector<PagePick>{{0, 3}, {0, 1}, {0, 3}});
  ASSERT_TRUE(written);
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  EXPECT_EQ(page_words(*written), (std::vector<std::string>{"three", "one", "three"}));
  // The repeated page is a page of its own that shares its content.
  Output out = read_back(*written);
  ASSERT_EQ(out.pages.size(), 3u);
  // Each pick gets its own page object, since the two may be turned differently. The source page
  // is copied into the new file once, which is why both point to the same content stream.
  EXPECT_NE(out.pages[0].getObjGen(), out.pages[2].getObjGen());
  EXPECT_EQ(out.pages[0].getKey("/Contents").getObjGen(),
            out.pages[2].getKey("/Contents").getObjGen());
}

TEST(WritePagesPdf, RefusesEmptyPicksAndMissingPagesBeforeWriting) {
  const std::string doc = pages_pdf({"one", "two", "three"});
  struct Case {
    std::vector<PagePick> picks;
    ToolError error;
  };
  // A valid first pick does not save a list with a bad one. Page 0 fails because numbers start at
  // 1. A pick from a document not in the list is reported by its page number, so `{1, 1}` gives
  // page 1 as missing.
  const std::vector<Case> cases = {
      {{}, ToolError::no_pages()},
      {{{0, 1}, {0, 4}}, ToolError::no_such_page(4)},
      {{{0, 0}}, ToolError::no_such_page(0)},
      {{{1, 1}}, ToolError::no_such_page(1)},  // no second document
  };
  for (const Case& c : cases) {
    // Loaded again for each case, because the call before has consumed its documents.
    auto written = write_pages_pdf(load_all({doc}), c.picks);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error) << c.error.into_message();
  }
  EXPECT_EQ(ToolError::no_such_page(4).into_message(), "Page 4 doesn't exist in that PDF.");
}

// Covers sums that pass 360, fall below 0 or come to exactly 0, where the key has to be absent
// instead of holding 0.
TEST(WritePagesPdf, TurnsPagesByTheirRotationPlusThePicks) {
  struct Case {
    FixturePage page;
    std::optional<int> tree_rotate;
    int turn;
    std::optional<long long> rotate;  // none: no Rotate key
  };
  // 270 + 90 = 360 comes to 0, so the key goes. -90 with no turn is brought into range as 270.
  // -450 leaves a remainder of -90, which cancels the page's 90. 720 is two full turns and changes
  // nothing. The inherited 180 plus 90 gives 270, which works only if the tree's value reaches the
  // page before the old parent is dropped.
  const std::vector<Case> cases = {
      {{.text = "p", .rotate = 270}, std::nullopt, 90, std::nullopt},
      {{.text = "p", .rotate = 270}, std::nullopt, -90, 180},
      {{.text = "p"}, std::nullopt, 90, 90},
      {{.text = "p", .rotate = 90}, std::nullopt, 720, 90},
      {{.text = "p", .rotate = -90}, std::nullopt, 0, 270},
      {{.text = "p", .rotate = 90}, std::nullopt, -450, std::nullopt},
      {{.text = "p", .rotate_real = 90.0}, std::nullopt, 90, 90},  // a Real counts as 0
      {{.text = "p"}, 180, 90, 270},                               // inherited
  };
  for (const Case& c : cases) {
    FixturePdf shape{.pages = {c.page}, .tree_rotate = c.tree_rotate};
    auto written = write_pages_pdf(load_all({testing::build_pdf(shape)}),
                                   std::vector<PagePick>{{0, 1, c.turn}});
    ASSERT_TRUE(written);
    EXPECT_EQ(testing::qpdf_check(*written), 0);
    Output out = read_back(*written);
    ASSERT_EQ(out.pages.size(), 1u);
    QPDFObjectHandle rotate = out.pages[0].getKey("/Rotate");
    // `getKey` gives null for an absent key, so the null check below stands for "no Rotate".
    if (c.rotate) {
      ASSERT_TRUE(rotate.isInteger()) << c.turn;
      EXPECT_EQ(rotate.getIntValue(), *c.rotate) << c.turn;
    } else {
      EXPECT_TRUE(rotate.isNull()) << c.turn;
    }
  }
}

// The old page tree is not copied, so whatever a page took from it has to be written on the page
// itself. One page relies on the tree's box and the other overrides it, which shows that a page's
// own value wins.
TEST(WritePagesPdf, PagesTakeTheirInheritedAttributesAlong) {
  FixturePdf shape{.pages = {{.text = "inherits the box"},
                             {.text = "has its own box", .media_box = {{0, 0, 200, 300}}}},
                   .tree_media_box = {{0, 0, 400, 500}},
                   .tree_resources = true};
  auto written =
      write_pages_pdf(load_all({testing::build_pdf(shape)}), std::vector<PagePick>{{0, 1}, {0, 2}});
  ASSERT_TRUE(written);
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  Output out = read_back(*written);
  ASSERT_EQ(out.pages.size(), 2u);
  EXPECT_EQ(out.pages[0].getKey("/MediaBox").unparse(), "[ 0 0 400 500 ]");
  EXPECT_EQ(out.pages[1].getKey("/MediaBox").unparse(), "[ 0 0 200 300 ]");
  // The font lived on the old tree node; the text still reads.
  EXPECT_EQ(page_words(*written),
            (std::vector<std::string>{"inherits the box", "has its own box"}));
}

TEST(WritePagesPdf, LeavesOutBookmarksFormsAndUnreachedObjectsButKeepsPictures) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(64, 48), ".jpg");
  FixturePdf shape{.pages = {{.text = "form page",
                              .images = {{.kind = testing::FixtureImage::Kind::jpeg,
                                          .width = 64,
                                          .height = 48,
                                          .jpeg = jpeg}}},
                             {.text = "second"}},
                   .outline = true,
                   .form = true,
                   .orphan = "STRAY-OBJECT-MARKER"};
  const std::string input = testing::build_pdf(shape);
  // Makes sure that the marker is readable in the input; without this, not finding it in the
  // output would prove nothing.
  ASSERT_NE(input.find("STRAY-OBJECT-MARKER"), std::string::npos);
  auto written = write_pages_pdf(load_all({input}), std::vector<PagePick>{{0, 1}, {0, 2}});
  ASSERT_TRUE(written);
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  // The orphan is referenced from nowhere, so neither the copying of pages nor the writer reaches
  // it.
  EXPECT_EQ(written->find("STRAY-OBJECT-MARKER"), std::string::npos);
  Output out = read_back(*written);
  QPDFObjectHandle root = out.pdf->getRoot();
  EXPECT_FALSE(root.hasKey("/Outlines"));
  EXPECT_FALSE(root.hasKey("/AcroForm"));
  // The full set of keys also rules out catalogue entries that the two checks above do not name.
  EXPECT_EQ(root.getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
  // The picture is there, byte for byte.
  auto docs = load_all({*written});
  // A missing picture becomes an empty string, so the test fails on the comparison instead of
  // reading an empty optional.
  EXPECT_EQ(page_picture(docs[0], page_ids(docs[0])->front()).value_or(""), jpeg);
  EXPECT_EQ(page_words(*written), (std::vector<std::string>{"form page", "second"}));
}

// A page left out must not come along through a reference from a page that is kept: a link
// annotation's destination, or an annotation's page (/P).
TEST(WritePagesPdf, PagesLeftOutStayOutWhenAKeptPageLinksToThem) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Objects are numbered from 1 in list order: 3 is the page that is kept, 4 the one left out, 5
  // and 6 their contents, 7 the font and 8 the link. The link points back to its own page through
  // /P and to the other page through /Dest.
  const std::string input = testing::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> "
      "/Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
      testing::text_stream("kept page"),
      testing::text_stream("LEFT-OUT-PAGE-MARKER"),
      font,
      "<< /Type /Annot /Subtype /Link /Rect [72 700 200 730] /P 3 0 R /Dest [4 0 R /Fit] >>",
  });
  ASSERT_NE(input.find("LEFT-OUT-PAGE-MARKER"), std::string::npos);
  // Only page 1 is picked, so the link's destination is a page that the new file does not have.
  auto written = write_pages_pdf(load_all({input}), std::vector<PagePick>{{0, 1}});
  ASSERT_TRUE(written) << written.error().into_message();
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  // Finding the marker would mean that page 4 had come along through /Dest and brought its content
  // stream with it.
  EXPECT_EQ(written->find("LEFT-OUT-PAGE-MARKER"), std::string::npos);
  EXPECT_EQ(page_words(*written), std::vector<std::string>{"kept page"});
  Output out = read_back(*written);
  ASSERT_EQ(out.pages.size(), 1u);
  // The catalogue, the page tree, the page, its content, its font and its link.
  EXPECT_EQ(out.pdf->getAllObjects().size(), 6u) << "an object beyond the kept page's";
}

// With an owner password alone, the file opens without a password although its contents are
// encrypted. The words must still read after copying, and the new file must not be encrypted
// itself.
TEST(WritePagesPdf, CopiesFromADocumentThatOpenedWithTheEmptyPassword) {
  const std::string locked_down = pages_pdf({"readable", "pages"}, {.owner_password = "boss"});
  auto written = write_pages_pdf(load_all({locked_down}), std::vector<PagePick>{{0, 2}, {0, 1}});
  ASSERT_TRUE(written);
  EXPECT_EQ(testing::qpdf_check(*written), 0);
  EXPECT_EQ(page_words(*written), (std::vector<std::string>{"pages", "readable"}));
  EXPECT_FALSE(read_back(*written).pdf->isEncrypted());
}

TEST(AddPicturePage, MakesAPageOfThePicturesSizeAtNinetySixPixelsAnInch) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(1200, 800), ".jpg");
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
  // The JPEG bytes go in as they are, with /DCTDecode naming the filter already applied, so qpdf
  // does not encode them again.
  QPDFObjectHandle image = pdf.newStream();
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                          QPDFObjectHandle::newNull());
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1200));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(800));
  image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

  // The size passed here sets the page; the function does not read it from the image's dictionary.
  // 1200 × 0.75 = 900 and 800 × 0.75 = 600 points.
  QPDFObjectHandle page = add_picture_page(pdf, node.getObjGen(), image.getObjGen(), 1200, 800);
  ASSERT_TRUE(page.isIndirect());
  QPDFObjectHandle box = page.getKey("/MediaBox");
  EXPECT_TRUE(box.getArrayItem(0).isInteger());
  EXPECT_TRUE(box.getArrayItem(2).isReal());
  EXPECT_DOUBLE_EQ(box.getArrayItem(2).getNumericValue(), 900);
  EXPECT_DOUBLE_EQ(box.getArrayItem(3).getNumericValue(), 600);
  EXPECT_EQ(page.getKey("/Parent").getObjGen(), node.getObjGen());
  QPDFObjectHandle contents = page.getKey("/Contents");
  // Without a filter the raw data is the drawing code itself, so it can be compared as text below.
  EXPECT_FALSE(contents.getDict().hasKey("/Filter"));
  std::shared_ptr<Buffer> data = contents.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            "q 900.00 0 0 600.00 0 0 cm /Im0 Do Q");
  // The page refers to the caller's image object instead of a copy, so several pages could share
  // one image.
  EXPECT_EQ(page.getKey("/Resources").getKey("/XObject").getKey("/Im0").getObjGen(),
            image.getObjGen());

  // `add_picture_page` sets the page's Parent but does not list the page. Without this entry and
  // the matching Count, the page would not be part of the tree, and the writer would not reach it
  // from the trailer.
  node.getKey("/Kids").appendItem(page);
  node.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
  const std::string bytes(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  EXPECT_EQ(testing::qpdf_check(bytes), 0);
  auto docs = load_all({bytes});
  // The writer's default settings may compress the content stream, but they do not touch DCT data,
  // so the JPEG comes back byte for byte.
  EXPECT_EQ(page_picture(docs[0], page_ids(docs[0])->front()).value_or(""), jpeg);
}

}  // namespace
}  // namespace vellumark
