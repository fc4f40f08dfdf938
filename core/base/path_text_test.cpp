#include "core/base/path_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

TEST(PathText, EveryPathHasATextOfItsOwnThatGivesItsBytesBack) {
  const std::vector<std::string> paths = {
      "/home/ann/Report.pdf",
      "/home/ann/Caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.pdf",  // valid UTF-8
      "/home/ann/Report\xE9.pdf",                        // Latin-1
      "/home/ann/Report\xE8.pdf",
      "/home/ann/Report\xEF\xBF\xBD.pdf",  // a real replacement character
      "/tmp/\xC0\xAF",                     // an overlong slash
      "/tmp/\xED\xA0\x80",                 // a surrogate
      "/tmp/\xF4\x8F\xBE",                 // a sequence cut short
      "/tmp/\xF4\x8F\xBE\xA9",             // U+10FFA9, which stands for a byte in texts
      "/tmp/\xF4\x8F\xBE\xA9\xE9",
      "/tmp/\xFF\xFE",
      std::string("/tmp/nul\0byte", 13),
      "",
  };
  std::set<std::string> texts;
  for (const std::string& bytes : paths) {
    const std::filesystem::path path(bytes);
    const std::string text = path_text(path);
    EXPECT_TRUE(is_valid_utf8(text)) << bytes;
    EXPECT_EQ(path_from_text(text).native(), bytes) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), paths.size()) << "no two paths share a text";
}

TEST(PathText, ValidUtf8IsItsOwnText) {
  for (const std::string bytes : {"/a/b c.pdf", "/home/ann/Caf\xC3\xA9", "/\xE2\x82\xAC 5.txt"}) {
    EXPECT_EQ(path_text(bytes), bytes);
    EXPECT_EQ(path_from_text(bytes).native(), bytes);
  }
  // A byte that is no UTF-8 reads as one character of its own.
  EXPECT_EQ(char_count(path_text("Caf\xE9")), 4u);
  // A text from elsewhere that is not valid UTF-8 is taken as it is.
  EXPECT_EQ(path_from_text("odd \xE9").native(), "odd \xE9");
}

}  // namespace
}  // namespace vellumark
