#include "desktop/commands/tools/searchable_pdf.h"

#include <gtest/gtest.h>

namespace vellumark::app {
namespace {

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

}  // namespace
}  // namespace vellumark::app
