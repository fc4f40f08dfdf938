/*
 * Checks which bytes load_pdf opens and which error it gives for the rest, then what can be read
 * from an opened document. Fixtures are built in memory or written to a temporary folder and read
 * back, and each test loads its own, so no state passes between tests. Most follow one path: load,
 * ask for the page ids, then hand an id to page_inherited_attrs. The last test pins the wording of
 * the error messages.
 */
#include "core/tools/pdf_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/documents.h"
#include "core/testing/pdf_fixtures.h"
#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

using testing::FixturePage;
using testing::FixturePdf;

// write_pdf needs a path, so the document takes a detour through a folder that lives only as long
// as this call; the bytes are read before it goes out of scope.
std::string text_pdf(const std::vector<std::string>& pages,
                     const testing::PdfOptions& options = {}) {
  testing::TempDir dir;
  testing::write_pdf(dir / "doc.pdf", pages, options);
  return testing::read_file(dir / "doc.pdf");
}

TEST(LoadPdf, OpensPlainAndEmptyPasswordPdfsAndTellsTheRest) {
  const std::string plain = text_pdf({"one", "two"});
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<ToolError> error;
  };
  // An owner password alone leaves the user password empty, so those files open without asking.
  // The picture needs an explicit length of 12, since its four zero bytes would otherwise end the
  // string after 8.
  const std::vector<Case> cases = {
      {"plain", plain, std::nullopt},
      {"owner password only (AES-256)", text_pdf({"one"}, {.owner_password = "boss"}),
       std::nullopt},
      {"owner password only (AES-128)",
       testing::build_pdf({.pages = {{.text = "one"}}, .owner_password = "boss", .revision = 4}),
       std::nullopt},
      {"user password", text_pdf({"one"}, {.user_password = "secret", .owner_password = "boss"}),
       ToolError::locked()},
      {"user password (AES-128)",
       testing::build_pdf({.pages = {{.text = "one"}},
                           .user_password = "x",
                           .owner_password = "y",
                           .revision = 4}),
       ToolError::locked()},
      {"empty", "", ToolError::not_pdf()},
      {"text", "just some words, no PDF here", ToolError::not_pdf()},
      {"picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), ToolError::not_pdf()},
      {"header only", "%PDF-1.7\n%%EOF\n", ToolError::not_pdf()},
  };
  for (const Case& c : cases) {
    auto doc = load_pdf(c.bytes);
    // The assertion has to stop the test here, because reading the error of a successful result is
    // undefined.
    if (c.error) {
      ASSERT_FALSE(doc) << c.name;
      EXPECT_EQ(doc.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(doc) << c.name;
      auto pages = page_ids(*doc);
      ASSERT_TRUE(pages) << c.name;
      EXPECT_FALSE(pages->empty()) << c.name;
    }
  }
}

TEST(LoadPdf, ReadsADecryptedDocumentAndKeepsItsOwnCopyOfTheBytes) {
  std::string bytes = testing::build_pdf(
      {.pages = {{.text = "The owner locked only the permissions here."}}, .owner_password = "o"});
  auto doc = load_pdf(bytes);
  ASSERT_TRUE(doc);
  // Assigning the same number of characters reuses the buffer, so a document that merely pointed
  // at it would now see only x's. Poppler opens the bytes on the page_text call below, after the
  // overwrite.
  bytes.assign(bytes.size(), 'x');  // the caller's buffer is gone
  EXPECT_NE(doc->page_text(1).value_or("").find("owner locked"), std::string::npos);
}

TEST(LoadPdf, DamagedCrossReferenceIsRecovered) {
  std::string bytes = text_pdf({"first page words"});
  const size_t xref = bytes.rfind("startxref");
  ASSERT_NE(xref, std::string::npos);
  // Everything from the last startxref on is replaced by a false offset, so the parser cannot find
  // the table there and has to rebuild it from the objects.
  bytes.replace(xref, std::string::npos, "startxref\n999999\n%%EOF\n");
  auto doc = load_pdf(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(page_ids(*doc)->size(), 1u);
}

TEST(PageInheritedAttrs, FillsWhatThePageLacksFromTheNearestAncestor) {
  // The first page relies on the tree for its box and rotation, while the second sets its own to
  // different values, so a mix-up of page and ancestor shows in the results.
  FixturePdf shape{.pages = {{.text = "inherits"},
                             {.text = "own", .media_box = {{0, 0, 300, 400}}, .rotate = 90}},
                   .tree_media_box = {{0, 0, 500, 500}},
                   .tree_rotate = 180,
                   .tree_resources = true};
  auto doc = load_pdf(testing::build_pdf(shape));
  ASSERT_TRUE(doc);
  auto pages = page_ids(*doc);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);

  auto first = page_inherited_attrs(*doc, (*pages)[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getKey("/MediaBox").unparse(), "[ 0 0 500 500 ]");
  EXPECT_EQ(first->getKey("/Rotate").getIntValue(), 180);
  EXPECT_TRUE(first->getKey("/Resources").getKey("/Font").hasKey("/F1"));
  // No CropBox is set in the fixture, and a key that no ancestor has must stay absent instead of
  // getting a default.
  EXPECT_FALSE(first->hasKey("/CropBox"));

  auto second = page_inherited_attrs(*doc, (*pages)[1]);
  ASSERT_TRUE(second);
  // The tree's 500 by 500 box and rotation of 180 must not replace what the page already has.
  EXPECT_EQ(second->getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
  EXPECT_EQ(second->getKey("/Rotate").getIntValue(), 90);

  // A copy: the document's own page is unchanged.
  QPDFObjectHandle original = doc->pdf().getObject((*pages)[0]);
  // The values found above were written to the copy alone. If they had gone into the document,
  // reading a page's attributes would change what is later saved.
  EXPECT_FALSE(original.hasKey("/MediaBox"));
  EXPECT_FALSE(original.hasKey("/Rotate"));
}

TEST(PageInheritedAttrs, StopsAtACycleOfParents) {
  auto doc = load_pdf(testing::build_pdf({.pages = {{.text = "loop"}}}));
  ASSERT_TRUE(doc);
  // The id is taken while the page tree is still intact, before the loop is made.
  QPDFObjGen id = page_ids(*doc)->front();
  // A page whose Parent is itself: the walk gives up after its 32 steps.
  QPDFObjectHandle page = doc->pdf().getObject(id);
  page.replaceKey("/Parent", page);
  // Each step meets the same dictionary again. It has no CropBox, so nothing is filled in, and the
  // call still succeeds because reaching the limit is not an error.
  auto attrs = page_inherited_attrs(*doc, id);
  ASSERT_TRUE(attrs);
  EXPECT_FALSE(attrs->hasKey("/CropBox"));
}

TEST(PageInheritedAttrs, UnreadablePageIsNotPdf) {
  auto doc = load_pdf(testing::build_pdf({.pages = {{.text = "x"}}}));
  ASSERT_TRUE(doc);
  // No object has this number, so the lookup gives null and not a dictionary.
  auto attrs = page_inherited_attrs(*doc, QPDFObjGen(9999, 0));
  ASSERT_FALSE(attrs);
  EXPECT_EQ(attrs.error(), ToolError::not_pdf());
}

TEST(IsPdfNumber, IntegersAndRealsOnly) {
  EXPECT_TRUE(is_pdf_number(QPDFObjectHandle::newInteger(7)));
  EXPECT_TRUE(is_pdf_number(QPDFObjectHandle::newReal("1.5")));
  // An array of numbers and a string of digits are near misses that must not count as numbers.
  for (const char* text : {"/Name", "(12)", "[1 2]", "<< /A 1 >>", "true", "null"})
    EXPECT_FALSE(is_pdf_number(QPDFObjectHandle::parse(text))) << text;
}

// Whole sentences are compared, so a change of wording has to be made here as well. For a missing
// page the number is part of the text.
TEST(ToolErrorMessages, AreTheSentencesTheUserSees) {
  EXPECT_EQ(ToolError::locked().into_message(),
            "This PDF is locked with a password, so it can't be changed here.");
  EXPECT_EQ(ToolError::not_pdf().into_message(),
            "That file doesn't look like a PDF that can be opened.");
  EXPECT_EQ(ToolError::bad_picture().into_message(), "That picture couldn't be read.");
  EXPECT_EQ(ToolError::no_pages().into_message(), "Pick at least one page.");
  EXPECT_EQ(ToolError::no_such_page(12).into_message(), "Page 12 doesn't exist in that PDF.");
  EXPECT_EQ(ToolError::other("Type a password first.").into_message(), "Type a password first.");
}

}  // namespace
}  // namespace vellumark
