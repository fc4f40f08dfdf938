/*
 * Checks the parser of page lists by itself, then the join and rearrange jobs through the
 * ToolCommands fixture. The fixture PDFs print their own name and page number on each page, so the
 * order of a result can be read from its text. Saved results are read back with pdftotext, pdfinfo
 * and qpdf instead of the code that wrote them.
 */
#include "desktop/commands/tools/pdf_page_jobs.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/base/unicode.h"
#include "core/testing/pdf_fixtures.h"
#include "desktop/commands/tools/tool_commands_test.h"

namespace vellumark::app {
namespace {

using testing::Answer;
using testing::ToolCommands;
using vellumark::testing::build_pdf;
using vellumark::testing::FixturePdf;
using vellumark::testing::read_file;
using vellumark::testing::write_file;

TEST(PageChoice, ReadsPagesAndRangesInTheUsersOrder) {
  using Pages = std::vector<std::uint32_t>;
  struct Case {
    const char* choice;
    Pages pages;
  } cases[] = {
      {"3-", {3, 4, 5}}, {"2-4, 1", {2, 3, 4, 1}},    {"1,1", {1, 1}}, {"+2", {2}},
      {" 5 ", {5}},      {"1, ,2", {1, 2}},           {",,3,", {3}},   {"2 - 3", {2, 3}},
      {"4-4", {4}},      {"1\u00a0,\u20032", {1, 2}},  // Unicode white space is trimmed too
  };
  // Each choice is read against a PDF of five pages, which is why "3-" ends at 5.
  for (const Case& c : cases) {
    auto pages = read_page_choice(c.choice, 5);
    ASSERT_TRUE(pages) << c.choice << ": " << pages.error().message;
    EXPECT_EQ(*pages, c.pages) << c.choice;
  }
}

TEST(PageChoice, RefusesWhatIsNoPageOrRangeWithTheTextThatSaysWhy) {
  // The cases also settle which refusal wins. An open end becomes page 5, so "7-" is a range that
  // runs backwards, while "7" is well formed and names a missing page.
  struct Case {
    const char* choice;
    const char* refusal;
  } cases[] = {
      {"0", "\"0\" isn't a page or a range like 2-4."},
      {"-3", "\"-3\" isn't a page or a range like 2-4."},
      {"4-2", "\"4-2\" isn't a page or a range like 2-4."},
      {"x", "\"x\" isn't a page or a range like 2-4."},
      {"1.5", "\"1.5\" isn't a page or a range like 2-4."},
      {"1 2", "\"1 2\" isn't a page or a range like 2-4."},
      {"++2", "\"++2\" isn't a page or a range like 2-4."},
      {"2-+-3", "\"2-+-3\" isn't a page or a range like 2-4."},
      {"4294967296", "\"4294967296\" isn't a page or a range like 2-4."},
      {"\xD9\xA3", "\"\xD9\xA3\" isn't a page or a range like 2-4."},  // an Arabic-Indic three
      {"7-", "\"7-\" isn't a page or a range like 2-4."},              // starts after the last page
      {"1, x", "\"x\" isn't a page or a range like 2-4."},
      {"4-9", "Page 6 doesn't exist in that PDF."},
      {"7", "Page 7 doesn't exist in that PDF."},
      {"6, x", "Page 6 doesn't exist in that PDF."},  // left to right
      {"", "Pick at least one page."},
      {" , ,", "Pick at least one page."},
  };
  // Pieces are judged from left to right and the first bad one ends the reading, so each case
  // expects a single text.
  for (const Case& c : cases) {
    auto pages = read_page_choice(c.choice, 5);
    ASSERT_FALSE(pages) << c.choice;
    EXPECT_EQ(pages.error().message, c.refusal) << c.choice;
  }
}

TEST(PageChoice, AListIsBoundedWhateverTheText) {
  std::string choice;
  // The first range alone asks for 4294967295 pages and is refused while the list is still empty;
  // a reader that filled the list first would run out of memory here.
  for (int i = 0; i < 30; ++i) choice += "1-4294967295,";
  auto pages = read_page_choice(choice, 4'294'967'295u);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message, "That's too many pages for one PDF.");
}

// A PDF whose pages say which document and page they are ("b2" on the second page of b),
// with a Rotate of their own where given.
std::string named_pages(const std::string& name, const std::vector<std::optional<int>>& rotations) {
  FixturePdf pdf;
  // An empty optional leaves the page without a Rotate entry of its own.
  for (size_t i = 0; i < rotations.size(); ++i)
    pdf.pages.push_back({.text = name + std::to_string(i + 1), .rotate = rotations[i]});
  return build_pdf(pdf);
}

// The text of each page, as pdftotext reads it, white space trimmed.
std::vector<std::string> page_texts(const std::string& pdf) {
  std::vector<std::string> pages;
  const std::string text = vellumark::testing::pdftotext(pdf);
  // pdftotext ends each page with a form feed, so "a1\fa2\f" gives two entries: after the second,
  // `start` equals the size and no empty third page is added. A last page without one runs to the
  // end of the text.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\f', start);
    if (end == std::string::npos) end = text.size();
    pages.emplace_back(trim(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return pages;
}

// Each page's rotation as pdfinfo shows it.
std::vector<int> page_rotations(const std::filesystem::path& pdf, int pages) {
  // pdfinfo prints a "Page n rot:" line for each page only when it is given a page range.
  const auto run = vellumark::testing::run_command(
      {"pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf.string()});
  std::vector<int> rotations;
  const std::regex rot(R"(Page\s+\d+ rot:\s+(\d+))");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), rot);
       it != std::sregex_iterator(); ++it)
    rotations.push_back(std::stoi((*it)[1]));
  return rotations;
}

// Joining keeps every document's pages in their order, an empty document adding none.
TEST_F(ToolCommands, AMergeOfTwoNoneAndThreePagesGivesFiveInOrder) {
  write_file(dir / "a.pdf", named_pages("a", {{}, {}}));
  write_file(dir / "empty.pdf", build_pdf(FixturePdf{}));
  write_file(dir / "c.pdf", named_pages("c", {{}, {}, {}}));
  // The document without pages counts among the 3 in the message, though it adds nothing to the
  // five pages.
  const Answer a =
      run({{"kind", "merge_pdfs"}, {"files", {path("a.pdf"), path("empty.pdf"), path("c.pdf")}}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["message"], "Joined 3 PDFs into a (joined).pdf.");
  const std::string joined = read_file(dir / "a (joined).pdf");
  // 0 is qpdf's exit status for a file with neither errors nor warnings.
  EXPECT_EQ(vellumark::testing::qpdf_check(joined), 0);
  EXPECT_EQ(page_texts(joined), (std::vector<std::string>{"a1", "a2", "c1", "c2", "c3"}));
}

// A turn adds to the page's own rotation, round the full circle: 90 on a page at 270 leaves
// it upright.
TEST_F(ToolCommands, ATurnAddsToThePagesRotation) {
  write_file(dir / "turned.pdf", named_pages("p", {270, {}, 90}));
  // Pages 1 and 2 are each listed twice with different turns, so a turn on one copy must not reach
  // the other.
  const Answer a = run({{"kind", "rearrange"},
                        {"file", path("turned.pdf")},
                        {"order", {{1, 90}, {1, -90}, {2, 450}, {3, -180}, {2, 0}}}});
  ASSERT_TRUE(a.ok) << a.json;
  const auto result = dir / "turned (rearranged).pdf";
  EXPECT_EQ(vellumark::testing::qpdf_check(read_file(result)), 0);
  EXPECT_EQ(page_texts(read_file(result)),
            (std::vector<std::string>{"p1", "p1", "p2", "p3", "p2"}));
  // Page 1 stands at 270: plus 90 is 360, so 0, and minus 90 is 180. Page 2 has none: 450 is 90
  // past a full circle, and 0 stays 0. Page 3 stands at 90: minus 180 is -90, shown as 270.
  EXPECT_EQ(page_rotations(result, 5), (std::vector<int>{0, 180, 90, 270, 0}));
}

}  // namespace
}  // namespace vellumark::app
