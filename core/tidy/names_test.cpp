/*
 * Pins the naming rules, mostly as tables of input and expected output. The string functions need
 * no set-up, while unique_name_in runs against real files and links made in the fixture's
 * directory. Several expected values follow from the limits in the code (7 extension bytes, 80
 * characters, number 999) and change with them.
 */
#include "core/tidy/names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

using testing::TempDir;
using testing::write_file;

// The "seven" and "eight" rows sit on either side of the extension limit. "a.b/c" shows that the
// split gives "/" no special meaning.
TEST(SplitExtension, SplitsAtTheLastDotOnlyForShortExtensions) {
  struct Case {
    std::string name, stem, extension;
  } cases[] = {
      {"archive.tar.gz", "archive.tar", "gz"},
      {".bashrc", ".bashrc", ""},
      {"notes", "notes", ""},
      {"trailing.", "trailing.", ""},
      {"seven.abcdefg", "seven", "abcdefg"},
      {"eight.abcdefgh", "eight.abcdefgh", ""},
      {"Report.PDF", "Report", "PDF"},
      {"a.b/c", "a", "b/c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_extension(c.name), (NameParts{c.stem, c.extension})) << c.name;
}

TEST(FileStem, IgnoresOnlyALeadingDot) {
  EXPECT_EQ(file_stem_of("Scan 001.pdf"), "Scan 001");
  // split_extension would keep this whole name as the stem, since 19 bytes follow the dot.
  EXPECT_EQ(file_stem_of("a.very-long-extension"), "a");
  EXPECT_EQ(file_stem_of(".pdf"), ".pdf");
  EXPECT_EQ(file_stem_of("README"), "README");
}

// In "a.\x01/" both extension characters turn into spaces and collapse to nothing, so the dot goes
// too. The 100-character stem is cut to 76 because ".pdf" takes 4 of the 80.
TEST(SafeFileName, CleansNamesForEveryFileSystem) {
  const std::string long_stem(100, 'x');
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"a:b?.pdf", "a b.pdf"},
      {"  report..  ", "report"},
      {"con.txt", "con_.txt"},
      {"CON.txt", "CON_.txt"},
      {"lpt3", "lpt3_"},
      {"", "File"},
      {"...pdf", "File.pdf"},
      {".bashrc", "bashrc"},
      {long_stem + ".pdf", std::string(76, 'x') + ".pdf"},
      {std::string(90, 'y'), std::string(80, 'y')},
      {"tab\there\x01.txt", "tab here.txt"},
      {"c1 control\xc2\x85.txt", "c1 control.txt"},
      {"q\"u*o|t<e>s\\.md", "q u o t e s.md"},
      {"Rent agreement \xe2\x80\x93 2024.pdf", "Rent agreement \xe2\x80\x93 2024.pdf"},
      // The extension is cleaned like the stem: no separator can survive in it.
      {"a.b/c", "a.b c"},
      {"a.\x01/", "a"},
      {"photo.jp\x7fg", "photo.jp g"},
  };
  for (const auto& c : cases) {
    const std::string safe = safe_file_name(c.name);
    EXPECT_EQ(safe, c.expected) << c.name;
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_EQ(safe.find('\0'), std::string::npos);
    // Ties the two halves together: a cleaned name must be one that unique_name_in accepts.
    EXPECT_TRUE(is_single_component(safe)) << c.name;
  }
}

TEST(SafeFileName, CutsByCharactersAndDropsTheSpaceTheCutLeaves) {
  std::string stem;
  for (int i = 0; i < 40; ++i) stem += "\xc3\xa9\xc3\xa9 ";  // "éé " repeated
  const std::string safe = safe_file_name(stem + ".docx");
  // 75 characters fit before ".docx"; the 75th is a space and goes.
  size_t chars = 0;
  // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10.
  for (unsigned char c : safe) chars += (c & 0xC0) != 0x80;
  // 74 stem characters remain after the space goes, plus 5 for ".docx".
  EXPECT_EQ(chars, 79u) << safe;
  EXPECT_TRUE(safe.ends_with("\xc3\xa9\xc3\xa9.docx")) << safe;
}

// GoogleTest builds a new fixture object for each test, so each has its own dir.
class UniqueNameTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(UniqueNameTest, NumbersBeforeTheExtension) {
  write_file(dir / "report.pdf", "a");
  write_file(dir / "report (2).pdf", "b");
  write_file(dir / "README", "c");
  EXPECT_EQ(unique_name_in(dir.path(), "report.pdf").value(), "report (3).pdf");
  EXPECT_EQ(unique_name_in(dir.path(), "README").value(), "README (2)");
  EXPECT_EQ(unique_name_in(dir.path(), "free.txt").value(), "free.txt");
}

TEST_F(UniqueNameTest, ADanglingLinkTakesItsName) {
  // The target must not exist: a check that followed the link would find nothing and call the name
  // free.
  ASSERT_EQ(::symlink("/nonexistent/target", (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(unique_name_in(dir.path(), "link.txt").value(), "link (2).txt");
}

TEST_F(UniqueNameTest, RefusesWhenEveryNumberIsTaken) {
  write_file(dir / "full.txt", "");
  // The upper bound has to match kLastNumber; with a higher limit there, "full (1000).txt" would
  // be free and the test would fail.
  for (int n = 2; n <= 999; ++n) write_file(dir / ("full (" + std::to_string(n) + ").txt"), "");
  auto name = unique_name_in(dir.path(), "full.txt");
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message, "no free name");
}

TEST_F(UniqueNameTest, RefusesNamesThatAreNotOneComponent) {
  // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
  // end after "a".
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
    auto name = unique_name_in(dir.path(), bad);
    ASSERT_FALSE(name) << bad;
    EXPECT_EQ(name.error().message, "unsafe file name");
  }
}

}  // namespace
}  // namespace vellumark
