/*
 * Checks `page_picture` and `page_has_text` on small PDFs built in memory. `picture_of` covers the
 * cases a fixture can describe; the others load a page, alter its objects through the document's
 * handles and then ask again. The expected answer to bad input is an empty result or false, so
 * nothing here expects an exception.
 */
#include "core/tools/pdf_page_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/tools/picture.h"

namespace vellumark {
namespace {

using testing::FixtureImage;
using testing::FixturePage;
using Kind = FixtureImage::Kind;

// Throws because a function that returns a value cannot use the ASSERT macros; the test framework
// reports the exception as a failure of the running test.
LoadedPdf load_one_page(const FixturePage& page) {
  auto doc = load_pdf(testing::build_pdf({.pages = {page}}));
  if (!doc) throw std::runtime_error("fixture did not load");
  return std::move(*doc);
}

std::optional<std::string> picture_of(const FixturePage& page) {
  LoadedPdf doc = load_one_page(page);
  return page_picture(doc, page_ids(doc)->front());
}

TEST(PagePicture, GivesAScannedJpegPageItsBytesUnchanged) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(120, 80), ".jpg");
  auto picture =
      picture_of({.images = {{.kind = Kind::jpeg, .width = 120, .height = 80, .jpeg = jpeg}}});
  ASSERT_TRUE(picture);
  // Equality of all bytes rules out decoding and encoding again, which would give a picture that
  // looks alike but has other bytes.
  EXPECT_EQ(*picture, jpeg);
}

TEST(PagePicture, WritesAFlateImageAsPngOfItsPixels) {
  struct Case {
    Kind kind;
    int bands;
    std::vector<double> pixel;
  };
  for (const Case& c :
       std::vector<Case>{{Kind::flate_rgb, 3, {200, 100, 50}}, {Kind::flate_grey, 1, {200}}}) {
    auto picture = picture_of({.images = {{.kind = c.kind, .width = 30, .height = 20}}});
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture_kind(*picture), PictureKind::Png);
    vips::VImage image = testing::decode(*picture);
    EXPECT_EQ(image.width(), 30);
    EXPECT_EQ(image.height(), 20);
    EXPECT_EQ(image.bands(), c.bands);
    // (29, 19) is the last pixel, read from the end of the 1800 bytes of RGB or 600 of grey. PNG
    // loses nothing, so exact values can be expected.
    EXPECT_EQ(image.getpoint(29, 19), c.pixel);
  }
}

TEST(PagePicture, NoneUnlessThePageIsExactlyOneSupportedImage) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(16, 16), ".jpg");
  const FixtureImage one_jpeg{.kind = Kind::jpeg, .width = 16, .height = 16, .jpeg = jpeg};
  struct Case {
    std::string name;
    FixturePage page;
    bool picture;
  };
  // Two good JPEGs fail on the count alone. The short RGB image promises 16 × 16 × 3 = 768 bytes
  // and never fills the sink. The form is skipped by its Subtype, so that page still has one
  // image.
  const std::vector<Case> cases = {
      {"text only", {.text = "words"}, false},
      {"no resources", {.no_resources = true}, false},
      {"two images", {.images = {one_jpeg, one_jpeg}}, false},
      {"one bit per component",
       {.images = {{.kind = Kind::one_bit, .width = 16, .height = 16}}},
       false},
      {"data shorter than its size",
       {.images = {{.kind = Kind::flate_rgb, .width = 16, .height = 16, .short_data = true}}},
       false},
      {"a form beside the image", {.images = {one_jpeg}, .form_xobject = true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_of(c.page).has_value(), c.picture) << c.name;
}

TEST(PagePicture, SizeBeyondTheMemoryLimitIsNoPicture) {
  // The image claims 20000 × 20000 RGB (1.2 GB); its data is far shorter, and is never
  // inflated into that much memory.
  LoadedPdf doc = load_one_page({.images = {{.kind = Kind::flate_rgb, .width = 20, .height = 20}}});
  // `page_picture` looks the page up by its id in the same document, so it sees the sizes changed
  // through these handles.
  QPDFObjectHandle page = doc.pdf().getObject(page_ids(doc)->front());
  QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(20000));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(20000));
  EXPECT_FALSE(page_picture(doc, page.getObjGen()));
  // Negative or zero sizes are no picture either.
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(-5));
  // The height is still 20000. The check for sizes below 1 has to come before the conversion to
  // unsigned, where -5 would become a huge number.
  EXPECT_FALSE(page_picture(doc, page.getObjGen()));
}

TEST(PagePicture, AnImageEntryThatIsNoStreamReferenceMeansNoPicture) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(16, 16), ".jpg");
  LoadedPdf doc =
      load_one_page({.images = {{.kind = Kind::jpeg, .width = 16, .height = 16, .jpeg = jpeg}}});
  QPDFObjectHandle page = doc.pdf().getObject(page_ids(doc)->front());
  // The keys are read in sorted order, so the good "/Im0" has already been collected when "/Odd"
  // stops the reading; the image found so far is dropped with it.
  page.getKey("/Resources").getKey("/XObject").replaceKey("/Odd", QPDFObjectHandle::newInteger(3));
  EXPECT_FALSE(page_picture(doc, page.getObjGen()));
  // An object number the document does not have resolves to null, which is no dictionary, so the
  // reading ends at its first check.
  EXPECT_FALSE(page_picture(doc, QPDFObjGen(4242, 0)));
}

TEST(PageHasText, NeedsTwentyCharactersAfterTrimming) {
  struct Case {
    std::string text;
    bool has_text;
  };
  // The pair of 19 and 20 pins the limit from both sides. The padded case is 25 characters long
  // before trimming, so it would pass if the spaces were counted.
  const std::vector<Case> cases = {
      {"", false},
      {"1234567890123456789", false},        // 19
      {"12345678901234567890", true},        // 20
      {"   1234567890123456789   ", false},  // 19 once trimmed
      {"A page of ordinary words to read.", true},
  };
  for (const Case& c : cases) {
    LoadedPdf doc = load_one_page({.text = c.text});
    EXPECT_EQ(page_has_text(doc, 1), c.has_text) << '"' << c.text << '"';
  }
}

TEST(PageHasText, CountsEachPageOnItsOwnAndNeverFails) {
  auto doc = load_pdf(testing::build_pdf(
      {.pages = {{.text = "short"}, {.text = "This second page has plenty of words."}}}));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(page_has_text(*doc, 1));
  EXPECT_TRUE(page_has_text(*doc, 2));
  // Only pages 1 and 2 exist. A number past the end, zero or a negative one counts as a page
  // without text.
  EXPECT_FALSE(page_has_text(*doc, 3));
  EXPECT_FALSE(page_has_text(*doc, 0));
  EXPECT_FALSE(page_has_text(*doc, -1));
}

}  // namespace
}  // namespace vellumark
