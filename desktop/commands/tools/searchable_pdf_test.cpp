#include "desktop/commands/tools/searchable_pdf.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "desktop/commands/tools/tool_commands_test.h"

namespace vellumark::app {
namespace {

using testing::Answer;
using testing::pdf_stream;
using testing::ToolCommands;
using vellumark::testing::read_file;
using vellumark::testing::write_file;

TEST(TextLayer, EscapesWhatAPdfStringNeedsAndDropsControlCodes) {
  struct Case {
    const char* text;
    const char* layer;
  } cases[] = {
      {"Total (net) a\\b", "Total \\(net\\) a\\\\b"},
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "???"},  // Greek letters
      {"a\x01\x1F\x7F\xC2\x85z", "az"},     // C0, DEL and C1 codes
      {"caf\xC3\xA9 ~", "caf? ~"},
      {"\t\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(layer_text(c.text), c.layer) << c.text;
}

// Each line's size, stretch and place on a 612 × 792 page, in fixed decimals.
TEST(TextLayer, SizesStretchesAndPlacesEachLineOverItsBox) {
  const std::vector<OcrLine> lines = {
      {"Invoice", 0.1f, 0.1f, 0.2f, 0.02f},  // 15.84 pt, 7 characters
      {"tiny", 0.5f, 0.5f, 0.001f, 0.001f},  // held to 4 pt and to a scaling of 20
      {"XX", 0.0f, 0.0f, 1.0f, 0.5f},        // held to 72 pt; a wide box stretches to 400
      {"\x01\x02", 0.2f, 0.2f, 0.2f, 0.2f},  // nothing to write
  };
  EXPECT_EQ(text_layer(lines, 612, 792),
            "q BT 3 Tr\n"
            "/VmOcr 15.84 Tf 220.8 Tz 1 0 0 1 61.20 696.96 Tm (Invoice) Tj\n"
            "/VmOcr 4.00 Tf 20.0 Tz 1 0 0 1 306.00 395.21 Tm (tiny) Tj\n"
            "/VmOcr 72.00 Tf 400.0 Tz 1 0 0 1 0.00 396.00 Tm (XX) Tj\n"
            "ET Q\n");
  EXPECT_EQ(text_layer({}, 595, 842), "q BT 3 Tr\nET Q\n");
}

// For each page, the text layer the job added to it (the last of its contents, with the
// layer's font among its resources); empty for a page without one.
std::vector<std::string> text_layers(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("result.pdf", pdf.data(), pdf.size());
  std::vector<std::string> layers;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle resources = dict.getKey("/Resources");
    QPDFObjectHandle contents = dict.getKey("/Contents");
    std::string layer;
    if (resources.isDictionary() && resources.getKey("/Font").isDictionary() &&
        resources.getKey("/Font").hasKey("/VmOcr") && contents.isArray()) {
      // Stored as it is: uncompressed.
      const auto data = contents.getArrayItem(contents.getArrayNItems() - 1).getRawStreamData();
      layer.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    layers.push_back(layer);
  }
  return layers;
}

// Only a page that is one picture gets a layer: a page of two pictures, or of drawings
// only, is passed over. The layer fits the page's own MediaBox, or A4 when the page has
// none, not even from its parents.
TEST_F(ToolCommands, OnlyPagesOfOnePictureGetALayerSizedToTheirPage) {
  const std::string jpeg =
      vellumark::testing::encode(vellumark::testing::quadrant_picture(80, 60), ".jpg");
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 80 /Height 60 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode";
  const std::string letter = "/MediaBox [0 0 612 792]";
  write_file(dir / "scan.pdf",
             vellumark::testing::pdf_of_objects({
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
                 "<< /Type /Page /Parent 2 0 R " + letter +
                     " /Resources << /XObject << /Im0 7 0 R >> >> /Contents 10 0 R >>",
                 "<< /Type /Page /Parent 2 0 R " + letter +
                     " /Resources << /XObject << /Im0 8 0 R /Im1 9 0 R >> >> /Contents 11 0 R >>",
                 "<< /Type /Page /Parent 2 0 R " + letter + " /Contents 12 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 13 0 R >> >> "
                 "/Contents 10 0 R >>",
                 pdf_stream(image, jpeg),
                 pdf_stream(image, jpeg),
                 pdf_stream(image, jpeg),
                 pdf_stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q"),
                 pdf_stream("",
                            "q 300 0 0 225 0 0 cm /Im0 Do Q q 300 0 0 225 0 400 cm "
                            "/Im1 Do Q"),
                 pdf_stream("", "0 0 m 300 400 l S 10 10 200 100 re f"),
                 pdf_stream(image, jpeg),
             }));
  h.recognizer.set_answer(std::vector<TextObservation>{
      {TextCandidate{"Invoice 2041"}, NormalizedRect{0.1, 0.8, 0.5, 0.05}}});
  const Answer a = run({{"kind", "searchable"}, {"file", path("scan.pdf")}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["message"], "Made 2 pages searchable. Saved scan (searchable).pdf.");
  EXPECT_EQ(h.recognizer.calls().size(), 2u) << "only the pages of one picture are read";

  // The line's box is 5 % of the page high, its bottom at 20 % from the page's bottom and
  // its left edge at 10 % of the page's width.
  const std::string searchable = read_file(dir / "scan (searchable).pdf");
  EXPECT_EQ(vellumark::testing::qpdf_check(searchable), 0);
  const std::vector<std::string> layers = text_layers(searchable);
  struct Case {
    const char* page;
    std::string line;  // what the layer writes of the line; empty: no layer
  } cases[] = {
      {"612 x 792", "/VmOcr 39.60 Tf 128.8 Tz 1 0 0 1 61.20 633.60 Tm (Invoice 2041) Tj\n"},
      {"two pictures", ""},
      {"drawings", ""},
      {"no MediaBox: 595 x 842",
       "/VmOcr 42.10 Tf 117.8 Tz 1 0 0 1 59.50 673.60 Tm (Invoice 2041) Tj\n"},
  };
  ASSERT_EQ(layers.size(), std::size(cases));
  for (size_t i = 0; i < layers.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(layers[i], c.line.empty() ? "" : "q BT 3 Tr\n" + c.line + "ET Q\n") << c.page;
  }
}

}  // namespace
}  // namespace vellumark::app
