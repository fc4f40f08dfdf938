// Damaged and hostile files through every reader of the tools: each call either succeeds or
// returns its error; nothing crashes, hangs or reads out of bounds (the test is most useful
// under a sanitizer). The damage is seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/tools/jpeg_segments.h"
#include "core/tools/pdf_lock.h"
#include "core/tools/pdf_page_content.h"
#include "core/tools/pdf_pages.h"
#include "core/tools/picture.h"
#include "core/tools/strip_metadata.h"

namespace vellumark {
namespace {

// Copies of `original`, each hurt in one of the ways files get hurt: bytes flipped, cut
// short, runs of 0xFF or 0x00 written over it, a length field made huge, a span repeated.
std::vector<std::string> damaged(const std::string& original, int count, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, and the code takes raw values with
  // % instead of a distribution, so the same seed gives the same damage with any standard library.
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string bytes = original;
    // The remainder needs a non-empty original, as a size of zero would divide by zero. The offset
    // is always below the size, so it names an existing byte.
    const size_t at = rng() % bytes.size();
    // The kinds of damage take turns, so a count of 60 gives 12 copies of each and 120 gives 24.
    switch (i % 5) {
      case 0:
        // Positions may repeat, and the same bit hit twice is flipped back, so eight is the upper
        // limit of changed bits.
        for (int k = 0; k < 8; ++k)
          bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
        break;
      case 1:
        // An offset of 0 leaves an empty string, so the readers must cope with empty input too.
        bytes.resize(at);
        break;
      case 2:
        // The end is clamped to the size: in 100 bytes with an offset of 95, only bytes 95 to 99
        // are overwritten. Each byte is drawn on its own, so the two values come mixed.
        for (size_t k = at; k < std::min(bytes.size(), at + 16); ++k)
          bytes[k] = (rng() % 2) ? '\xFF' : '\0';
        break;
      case 3:
        // Four such bytes read as 2139062143 in either byte order, a huge length that is still
        // positive as a signed 32-bit number.
        for (size_t k = at; k < std::min(bytes.size(), at + 4); ++k) bytes[k] = '\x7F';
        break;
      case 4:
        // The span is copied by substr before the insert and lands right in front of itself, so
        // everything behind it shifts by up to 64 bytes and stored offsets no longer match.
        bytes.insert(at, bytes.substr(at, std::min<size_t>(64, bytes.size() - at)));
        break;
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

TEST(MalformedInput, DamagedPicturesFailAsBadPictureOrComeOutWhole) {
  const vips::VImage image = testing::quadrant_picture(48, 32);
  const std::vector<std::string> originals = {
      testing::jpeg_with_details(image,
                                 {.orientation = 6, .gps = true, .xmp = true, .comment = true}),
      testing::jpeg_with_details(image, {.orientation = 1, .iptc = true}),
      testing::png_with_text_chunks(image),
      testing::encode(image, ".tif"),
      testing::encode(image, ".bmp"),
  };
  // Each original gets its own seed, 1 to 5 in list order.
  unsigned seed = 1;
  for (const std::string& original : originals) {
    for (const std::string& bytes : damaged(original, 60, seed++)) {
      (void)picture_kind(bytes);
      // Segments are looked for in the PNG, TIFF and BMP bytes as well. Whatever is found must be
      // non-empty and end inside the buffer, so that a caller can cut it out by its offsets.
      for (const JpegSegment& s : jpeg_segments(bytes)) {
        ASSERT_LT(s.start, s.end);
        ASSERT_LE(s.end, bytes.size());
      }
      auto picture = decode_picture(bytes);
      if (!picture) {
        EXPECT_EQ(picture.error(), ToolError::bad_picture());
      } else {
        // Damage can leave a picture that decodes but cannot be encoded, so this step may fail as
        // well, with the same error.
        auto png = encode_picture(*picture, PictureKind::Png, 80);
        if (!png) {
          EXPECT_EQ(png.error(), ToolError::bad_picture());
        }
      }
      auto stripped = strip_picture_metadata(bytes);
      if (!stripped) {
        EXPECT_EQ(stripped.error(), ToolError::bad_picture());
      } else {
        // The result must be PNG or JPEG for the TIFF and BMP originals too.
        EXPECT_TRUE(stripped->kind == PictureKind::Png || stripped->kind == PictureKind::Jpeg);
        // The output may grow through encoding but not without limit: 100 bytes of input allow at
        // most 4496 of output.
        EXPECT_LE(stripped->bytes.size(), bytes.size() * 4 + 4096);
      }
    }
  }
}

TEST(MalformedInput, DamagedPdfsFailWithTheirErrorsAndWhatIsWrittenReadsAgain) {
  const std::string jpeg = testing::encode(testing::quadrant_picture(40, 30), ".jpg");
  const std::string original =
      testing::build_pdf({.pages = {{.text = "first page with some words on it",
                                     .images = {{.kind = testing::FixtureImage::Kind::jpeg,
                                                 .width = 40,
                                                 .height = 30,
                                                 .jpeg = jpeg}}},
                                    {.text = "second", .rotate = 90},
                                    {.images = {{.kind = testing::FixtureImage::Kind::flate_rgb,
                                                 .width = 20,
                                                 .height = 10}}}},
                          .tree_media_box = {{0, 0, 300, 300}},
                          .tree_resources = true,
                          .outline = true,
                          .form = true});
  int written = 0;
  for (const std::string& bytes : damaged(original, 120, 99)) {
    auto doc = load_pdf(bytes);
    if (!doc) {
      // The original has no password, yet Locked is accepted, since damage can make the parser
      // take a file for an encrypted one.
      EXPECT_TRUE(doc.error() == ToolError::not_pdf() || doc.error() == ToolError::locked());
      continue;
    }
    // A file can parse and still have a page tree that cannot be read, so this is a second place
    // to give up.
    auto ids = page_ids(*doc);
    if (!ids) continue;
    std::vector<PagePick> picks;
    for (size_t i = 0; i < ids->size(); ++i) {
      (void)page_inherited_attrs(*doc, (*ids)[i]);
      (void)page_picture(*doc, (*ids)[i]);
      (void)page_has_text(*doc, static_cast<int>(i + 1));
      picks.push_back({0, static_cast<std::uint32_t>(i + 1), 90});
    }
    (void)lock_pdf(bytes, "pw");
    std::vector<LoadedPdf> docs;
    // This empties doc, so every read through it has to come before.
    docs.push_back(std::move(*doc));
    auto out = write_pages_pdf(std::move(docs), picks);
    if (!out) {
      // Only the kind is compared because Other carries a varying message. A page tree that reads
      // as empty leaves no picks, which is where NoPages fits.
      const ToolError::Kind kind = out.error().kind;
      EXPECT_TRUE(kind == ToolError::Kind::NoPages || kind == ToolError::Kind::NotPdf ||
                  kind == ToolError::Kind::Other)
          << out.error().into_message();
      continue;
    }
    ++written;
    auto again = load_pdf(*out);
    ASSERT_TRUE(again) << "our own output does not load";
    EXPECT_EQ(page_ids(*again)->size(), picks.size());
  }
  // Without this the test would also pass if every copy were refused early and no output had been
  // looked at.
  EXPECT_GT(written, 0);
}

TEST(MalformedInput, PageTreeThatLoopsIsRefused) {
  // Hand-written: the page tree node lists itself among its kids.
  const std::string body =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
      "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n";
  // The text has no cross-reference table, so the parser has to find the objects by scanning.
  // Refusal may come here or from page_ids; if the pages are read after all, a file written from
  // them must load.
  auto doc = load_pdf(body);
  if (!doc) {
    EXPECT_EQ(doc.error(), ToolError::not_pdf());
    return;
  }
  auto ids = page_ids(*doc);
  if (ids) {
    std::vector<PagePick> picks;
    for (size_t i = 0; i < ids->size(); ++i)
      picks.push_back({0, static_cast<std::uint32_t>(i + 1)});
    std::vector<LoadedPdf> docs;
    docs.push_back(std::move(*doc));
    auto out = write_pages_pdf(std::move(docs), picks);
    if (out) {
      EXPECT_TRUE(load_pdf(*out));
    }
  } else {
    EXPECT_EQ(ids.error(), ToolError::not_pdf());
  }
}

}  // namespace
}  // namespace vellumark
