#include "core/record/exclusion.h"

#include <gtest/gtest.h>

#include "core/record/privacy.h"

namespace vellumark {
namespace {

TEST(NormalizePath, FoldersGetATrailingSlashAndFilesDoNot) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"/Users/Me/Docs", "/users/me/docs/"},
      {"/Users/Me/Docs/", "/users/me/docs/"},
      {"C:\\Users\\Me\\Report.PDF", "c:/users/me/report.pdf"},
      {"/Users/me/.bashrc", "/users/me/.bashrc/"},  // a leading dot is not an extension
      {"/a/..", "/"},
      {"/Users//Me/./Docs", "/users/me/docs/"},
      {"/a/b/../c.txt", "/a/c.txt"},
      {"/../a", "/a/"},  // nothing lies above the root
      {"../a/b", "../a/b/"},
      {"a/../../b.md", "../b.md"},
      {"/a/file.", "/a/file."},
      {"/ÄRGER/Straße", "/ärger/straße/"},
      {"", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.input), c.expected) << c.input;
}

TEST(ExcludesPath, AppliesFoldersFragmentsNamesAndTypes) {
  PrivacySettings s;
  s.excluded_folders = {"/Users/Me/Private", "D:\\Taxes"};
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/users/me/private/plan.txt", true},        // any letter case
      {"/Users/Me/Private", true},                 // the folder itself
      {"/Users/Me/PrivateNotes/plan.txt", false},  // a sibling with a longer name
      {"d:/taxes/2025/return.pdf", true},          // either separator
      {"D:\\Taxes\\2025\\return.pdf", true},
      {"/work/app/node_modules/x/index.js", true},
      {"/work/app/.git/HEAD", true},
      {"C:\\work\\app\\build\\out.o", true},
      {"/Users/Me/Library/Caches/x.db", true},
      {"/work/app/build.gradle", false},  // only begins with build
      {"/work/app/dist.txt", false},
      {"/any/where/.DS_Store", true},
      {"/any/where/THUMBS.DB", true},
      {"C:\\x\\Desktop.ini", true},
      {"/docs/~$report.docx", true},
      {"/docs/.~lock.report.odt#", true},
      {"/dl/movie.mkv.crdownload", true},
      {"/dl/file.PART", true},
      {"/docs/.swp", true},
      {"/docs/~$", true},
      {"/docs/~", false},
      {"/keys/vault.KDBX", true},
      {"/keys/server.pem", true},
      {"/keys/.pem", true},
      {"/keys/server.pem.bak", false},  // only the last extension counts
      {"/docs/report.pdf", false},
      {"relative/notes.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(s.excludes_path(c.path), c.excluded) << c.path;
}

// "//", "." and ".." would otherwise let a path that lies inside an excluded folder pass a
// comparison of texts; an excluded folder written with them still covers its contents.
TEST(ExcludesPath, PathsCannotStepAroundAnExcludedFolder) {
  PrivacySettings s;
  s.excluded_folders = {"/home/u/private", "/home/u/./vault//keys/"};
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/home/u/public/../private/x.txt", true},
      {"/home/u//private/x.txt", true},
      {"/home/u/./private/x.txt", true},
      {"\\home\\u\\public\\..\\Private\\x.txt", true},
      {"/home/u/private/../public/x.txt", false},
      {"/home/u/private/../private2/x.txt", false},
      {"/home/u/vault/keys/id.txt", true},
      {"/home/u/vault/x/../keys/id.txt", true},
      {"/home/u/vault/keys/../id.txt", false},
      {"/work/app/node_modules/../src/index.js", false},  // no longer inside node_modules
      {"/work/app/src/../.git/HEAD", true},
  };
  for (const auto& c : cases) EXPECT_EQ(s.excludes_path(c.path), c.excluded) << c.path;
}

TEST(ExcludesPath, BlankFolderEntriesExcludeNothing) {
  // Normalised, an empty entry would be "/" and silently exclude every absolute path.
  PrivacySettings s;
  s.excluded_folders = {"", "   ", "/Secret"};
  EXPECT_FALSE(s.excludes_path("/Users/me/report.pdf"));
  EXPECT_TRUE(s.excludes_path("/secret/report.pdf"));
}

TEST(ExcludesPath, FileTypesFoldOnlyAsciiLetters) {
  PrivacySettings s;
  s.excluded_file_types = {"KEY", "ÉTÉ"};
  EXPECT_TRUE(s.excludes_path("/a/b.key"));
  EXPECT_TRUE(s.excludes_path("/a/b.Key"));
  EXPECT_FALSE(s.excludes_path("/a/b.été"));  // only ASCII letters fold
  EXPECT_FALSE(s.excludes_path("/a/b"));
}

TEST(CleanUrl, RemovesCredentialsSecretParametersAndTokenFragments) {
  struct Case {
    const char* input;
    const char* expected;
    bool changed;
  } cases[] = {
      {"https://user:pw@Example.com/a", "https://example.com/a", true},
      {"https://user@example.com/", "https://example.com/", true},
      {"https://example.com/cb?access_token=abc", "https://example.com/cb", true},
      {"https://example.com/p?sid=1&q=two words", "https://example.com/p?q=two+words", true},
      {"https://example.com/p?Token=1&page=2", "https://example.com/p?page=2", true},
      {"https://example.com/p?my_api_key=1&x=%41", "https://example.com/p?x=A", true},
      {"https://example.com/p?monkey=1", "https://example.com/p?monkey=1", false},
      {"https://example.com/p?X-Amz-Signature=ab&X-Amz-Credential=cd", "https://example.com/p",
       true},
      {"https://example.com/p?q=a%20b&&lang=en", "https://example.com/p?q=a%20b&&lang=en", false},
      {"https://example.com/p?", "https://example.com/p", false},
      {"https://example.com/p#access_token=xyz", "https://example.com/p", true},
      {"https://example.com/p#TOKEN", "https://example.com/p", true},
      {"https://example.com/p#code=1", "https://example.com/p", true},
      {"https://example.com/p#Section-2", "https://example.com/p#Section-2", false},
      {"https://example.com/p#keyboard", "https://example.com/p#keyboard", false},
      {"HTTPS://EXAMPLE.com", "https://example.com/", false},
      {"example.com/page?token=1", "example.com/page?token=1", false},  // not absolute
      {"", "", false},
  };
  for (const auto& c : cases) {
    CleanedUrl r = clean_url(c.input);
    EXPECT_EQ(r.url, c.expected) << c.input;
    EXPECT_EQ(r.changed, c.changed) << c.input;
  }
}

}  // namespace
}  // namespace vellumark
