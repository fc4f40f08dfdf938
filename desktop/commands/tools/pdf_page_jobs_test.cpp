#include "desktop/commands/tools/pdf_page_jobs.h"

#include <gtest/gtest.h>

namespace vellumark::app {
namespace {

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
  for (const Case& c : cases) {
    auto pages = read_page_choice(c.choice, 5);
    ASSERT_TRUE(pages) << c.choice << ": " << pages.error().message;
    EXPECT_EQ(*pages, c.pages) << c.choice;
  }
}

TEST(PageChoice, RefusesWhatIsNoPageOrRangeWithTheTextThatSaysWhy) {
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
  for (const Case& c : cases) {
    auto pages = read_page_choice(c.choice, 5);
    ASSERT_FALSE(pages) << c.choice;
    EXPECT_EQ(pages.error().message, c.refusal) << c.choice;
  }
}

TEST(PageChoice, AListIsBoundedWhateverTheText) {
  std::string choice;
  for (int i = 0; i < 30; ++i) choice += "1-4294967295,";
  auto pages = read_page_choice(choice, 4'294'967'295u);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message, "That's too many pages for one PDF.");
}

}  // namespace
}  // namespace vellumark::app
