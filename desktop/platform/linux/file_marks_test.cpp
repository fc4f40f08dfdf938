/*
 * Checks the attribute reader on real files and the property-list reader on bytes built in memory.
 * The file tests set "user." attributes in a temporary folder, so they need a file system that
 * keeps them. The list tests build a tree with libplist, serialize it as binary or XML and feed it
 * back, then repeat with cut and broken input.
 */
#include "desktop/platform/linux/file_marks.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/xattr.h>

#include <cstdlib>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// A failed ASSERT leaves only this helper; the calling test goes on, with the attribute's name in
// the message.
void set_xattr(const std::filesystem::path& path, const char* name, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

TEST(FileMarks, ReadsTheFreedesktopDownloadAttributes) {
  TempDir dir;
  const auto both = dir / "both.pdf";
  const auto origin_only = dir / "origin.pdf";
  const auto plain = dir / "plain.pdf";
  for (const auto& p : {both, origin_only, plain}) write_file(p, "%PDF");
  set_xattr(both, "user.xdg.origin.url", "https://files.example.com/report.pdf");
  set_xattr(both, "user.xdg.referrer.url", "https://example.com/reports");
  set_xattr(origin_only, "user.xdg.origin.url", "https://files.example.com/o.pdf");
  // An attribute outside the known names must not be taken for a mark.
  set_xattr(plain, "user.other", "x");

  XattrFileMarks marks;
  EXPECT_EQ(marks.download_source(both), (DownloadSource{"https://files.example.com/report.pdf",
                                                         "https://example.com/reports"}));
  EXPECT_EQ(marks.download_source(origin_only),
            (DownloadSource{"https://files.example.com/o.pdf", std::nullopt}));
  EXPECT_EQ(marks.download_source(plain), std::nullopt);
  EXPECT_EQ(marks.download_source(dir / "missing.pdf"), std::nullopt);
  EXPECT_FALSE(marks.has_screen_capture_mark(plain));
}

TEST(FileMarks, ReadsAttributesExactlyAndRefusesNulBytes) {
  TempDir dir;
  const auto file = dir / "f";
  write_file(file, "x");
  // The explicit length 3 keeps the NUL and the "b"; without it the string would end after "a".
  const std::string value("a\0b", 3);
  set_xattr(file, "user.value", value);
  auto read = read_xattr(file, "user.value");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), value);
  set_xattr(file, "user.empty", "");
  EXPECT_EQ(read_xattr(file, "user.empty"), std::nullopt);
  // The 12 bytes are the 10 of "user.value", a NUL and "x". Cut at the NUL, the name would match
  // the attribute set above and give a value, so none proves the check.
  EXPECT_EQ(read_xattr(file, std::string_view("user.value\0x", 12)), std::nullopt);
}

// Takes over `root` and frees it, so a tree can be serialized only once.
std::vector<std::uint8_t> bytes_of(plist_t root, bool binary) {
  char* data = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(root, &data, &length);
  } else {
    plist_to_xml(root, &data, &length);
  }
  std::vector<std::uint8_t> bytes(data, data + length);
  std::free(data);
  plist_free(root);
  return bytes;
}

// The array takes ownership of the items, so freeing it frees them as well.
plist_t array_of(std::initializer_list<plist_t> items) {
  plist_t array = plist_new_array();
  for (plist_t item : items) plist_array_append_item(array, item);
  return array;
}

TEST(WhereFromsList, ReadsBothFormsAndOnlyAnArrayOfStrings) {
  struct Case {
    std::string name;
    // A function rather than a tree, because bytes_of frees what it is given and each case is
    // built twice, once per format.
    std::function<plist_t()> make;
    std::optional<DownloadSource> expected;
  };
  const Case cases[] = {
      {"address and referrer",
       [] {
         return array_of(
             {plist_new_string("https://a.example/f.zip"), plist_new_string("https://a.example/")});
       },
       DownloadSource{"https://a.example/f.zip", "https://a.example/"}},
      {"address alone", [] { return array_of({plist_new_string("https://a.example/f.zip")}); },
       DownloadSource{"https://a.example/f.zip", std::nullopt}},
      {"a referrer that is no string",
       [] {
         return array_of({plist_new_string("https://a.example/f.zip"), plist_new_uint(7)});
       },
       DownloadSource{"https://a.example/f.zip", std::nullopt}},
      {"an empty array", [] { return array_of({}); }, std::nullopt},
      {"a number first",
       [] {
         return array_of({plist_new_uint(1), plist_new_string("x")});
       },
       std::nullopt},
      {"a string alone", [] { return plist_new_string("https://a.example/"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool binary : {true, false}) {
      EXPECT_EQ(where_froms_from_plist(bytes_of(c.make(), binary)), c.expected)
          << c.name << (binary ? " (binary)" : " (XML)");
    }
  }
}

TEST(WhereFromsList, SurvivesDamagedInput) {
  auto good = bytes_of(array_of({plist_new_string("https://a.example/f.zip")}), true);
  // Cut 0 is the empty input, refused before any parsing. Cuts 1 to 7 lack the full "bplist00" and
  // are tried as XML; from 8 on the binary parser gets a list without its proper end.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + cut);
    EXPECT_EQ(where_froms_from_plist(truncated), std::nullopt) << "cut at " << cut;
  }
  // The right magic followed by nonsense, so the binary parser is the one that has to refuse it.
  const std::string junk = "bplist00\xff\xff\xff\xff garbage";
  EXPECT_EQ(where_froms_from_plist(std::vector<std::uint8_t>(junk.begin(), junk.end())),
            std::nullopt);
  // No "bplist00" in front, so this takes the XML path, with all three elements left open.
  const std::string xml = "<plist><array><string>unterminated";
  EXPECT_EQ(where_froms_from_plist(std::vector<std::uint8_t>(xml.begin(), xml.end())),
            std::nullopt);
}

}  // namespace
}  // namespace vellumark::app
