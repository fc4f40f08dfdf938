/*
 * Checks the key, the matching rule and the folder listing, the last against real temporary
 * directories. The expected keys are written out by hand, so a change to the word list or its
 * order shows up here.
 */
#include "core/tidy/apps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(AppNameKey, DropsInstallerWordsPlatformsAndVersions) {
  // "v2 v3 12" holds nothing but version tokens and gives an empty key, which app_keys_match then
  // refuses as too short.
  struct Case {
    std::string name, key;
  } cases[] = {
      {"Pixelpad-Setup-2.1", "pixelpad"},
      {"Pixelpad Pro", "pixelpadpro"},
      {"Zoom_Installer_x64 (v5.17)", "zoom"},
      {"VLC-3.0.20-win64", "vlc"},
      {"Firefox Setup 121.0", "firefox"},
      {"Slack-4.36.140-macOS", "slack"},
      {"Arc-Universal-arm64", "arc"},
      {"v2 v3 12", ""},
      {"Machine Learning Kit", "hinelearningkit"},  // "mac" goes wherever it is written
  };
  for (const auto& c : cases) EXPECT_EQ(app_name_key(c.name), c.key) << c.name;
}

TEST(AppKeysMatch, NeedsThreeBytesAndSixtyPercentCover) {
  // The notes beside the cases show ten times the shorter length against six times the longer. The
  // pixelpad pair appears in both orders because either key may be the prefix.
  struct Case {
    std::string file, app;
    bool match;
  } cases[] = {
      {"pixelpad", "pixelpadpro", true},           // 80 ≥ 66
      {"pixelpad", "pixelpadphotostudio", false},  // 80 < 114
      {"pixelpadpro", "pixelpad", true},
      {"zoom", "zoom", true},
      {"vl", "vl", false},
      {"abc", "abcde", true},    // 30 ≥ 30
      {"abc", "abcdef", false},  // 30 < 36
      {"abcx", "abcde", false},  // not a prefix
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_keys_match(c.file, c.app), c.match) << c.file << " " << c.app;
}

TEST(InstalledAppNames, ListsBundlesOfTheFoldersSortedOnce) {
  TempDir a, b;
  fs::create_directories(a / "Zeta.app");
  fs::create_directories(a / "Alpha.app");
  fs::create_directories(a / "Notes");
  // The suffix comparison is case-sensitive, so this entry must not be listed.
  write_file(a / "Shout.APP", "");
  fs::create_directories(b / "Alpha.app");
  fs::create_directories(b / "Beta Tool.app");
  fs::create_directories(b / ".app");
  // The missing folder comes last and must neither fail the call nor lose names already found.
  // "Alpha" exists in both real folders but is expected once.
  const std::vector<fs::path> folders{a.path(), b.path(), a / "missing"};
  EXPECT_EQ(installed_app_names(folders), (std::vector<std::string>{"Alpha", "Beta Tool", "Zeta"}));
}

TEST(InstalledAppNames, BundleFoldersIncludeTheHomeApplications) {
  EXPECT_EQ(app_bundle_folders(std::nullopt),
            (std::vector<fs::path>{"/Applications", "/Applications/Utilities"}));
  EXPECT_EQ(app_bundle_folders(fs::path("/home/me")).back(), "/home/me/Applications");
}

}  // namespace
}  // namespace vellumark
