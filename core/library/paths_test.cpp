/*
 * Checks the path functions with tables of literal paths, one table for names and extensions and
 * one for the folder test. No file needs to exist, as the functions work on the text alone. A
 * failing case prints its path, which tells the rows of a table apart.
 */
#include "core/library/paths.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

// Name and extension share a table because they rest on the same component: where the path has
// none, the name falls back to the whole path but the extension is empty, as with "/Users/ana/..".
// In the invalid UTF-8 rows the byte 0xFF becomes the three bytes of U+FFFD in whichever part
// holds it.
TEST(PathFileName, LastNamedComponentOrTheWholePath) {
  struct Case {
    std::string path;
    std::string name;
    std::string ext;
  } cases[] = {
      {"/Users/ana/Downloads/Invoice 42.PDF", "Invoice 42.PDF", "pdf"},
      {"/Users/ana/Downloads/archive.tar.gz", "archive.tar.gz", "gz"},
      {"/Users/ana/notes", "notes", ""},
      {"/Users/ana/.bashrc", ".bashrc", ""},  // a leading dot is not an extension
      {"/Users/ana/.config.json", ".config.json", "json"},
      {"/Users/ana/trailing.", "trailing.", ""},
      {"/Users/ana/folder/", "folder", ""},  // trailing separators and "." are passed over
      {"/Users/ana/folder/.", "folder", ""},
      {"/Users/ana//double//slash.TXT", "slash.TXT", "txt"},
      {"relative/file.Md", "file.Md", "md"},
      {"plain.CSV", "plain.CSV", "csv"},
      {"/Users/ana/ÜBER.ÄPFEL", "ÜBER.ÄPFEL", "äpfel"},  // lower-cased beyond ASCII
      // No file-name component: the whole path.
      {"/", "/", ""},
      {"", "", ""},
      {".", ".", ""},
      {"/Users/ana/..", "/Users/ana/..", ""},
      // Invalid UTF-8 is replaced, never passed on.
      {"/tmp/bad\xff.txt", "bad\xEF\xBF\xBD.txt", "txt"},
      {"/tmp/name.P\xff", "name.P\xEF\xBF\xBD", "p\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_file_ext(c.path), c.ext) << c.path;
  }
}

// "DownloadsOld" and "Download" guard against comparing by text prefix, in either direction. The
// rows with a doubled "/", a "./" and a trailing "/" must give the same answer as the plain
// spelling.
TEST(PathIsWithin, ComparesWholeComponents) {
  struct Case {
    std::string path;
    std::string folder;
    bool within;
  } cases[] = {
      {"/Users/ana/Downloads/x.pdf", "/Users/ana/Downloads", true},
      {"/Users/ana/Downloads/deep/er/x.pdf", "/Users/ana/Downloads", true},
      {"/Users/ana/Downloads", "/Users/ana/Downloads", true},  // the folder itself counts
      {"/Users/ana/Downloads/x.pdf", "/Users/ana/Downloads/", true},
      {"/Users/ana//Downloads/./x.pdf", "/Users/ana/Downloads", true},
      {"/Users/ana/DownloadsOld/x.pdf", "/Users/ana/Downloads", false},
      {"/Users/ana/Download", "/Users/ana/Downloads", false},
      {"/Users/ana/Documents/x.pdf", "/Users/ana/Downloads", false},
      {"Users/ana/Downloads/x.pdf", "/Users/ana/Downloads", false},   // relative vs absolute
      {"/Users/ana/downloads/x.pdf", "/Users/ana/Downloads", false},  // case matters
  };
  // The strings convert to std::filesystem::path at the call, which keeps the text as written, so
  // the odd separators reach the function unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace vellumark
