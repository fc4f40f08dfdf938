#include "desktop/platform/linux/xdg_user_folders.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "desktop/platform/linux/xdg_data_folder.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

using vellumark::testing::TempDir;
using vellumark::testing::write_file;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UserDirsTest, ReadsTheFileTheDesktopWrites) {
  const std::string text =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\n"
      "  XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
      "XDG_MUSIC_DIR=$HOME/Music\n"
      "XDG_PICTURES_DIR=\"relative/pics\"\n"
      "garbage line\n";
  auto dirs = parse_user_dirs(text, "/home/ana");
  EXPECT_EQ(dirs.at("DESKTOP"), fs::path("/home/ana/Schreibtisch"));
  EXPECT_EQ(dirs.at("DOWNLOAD"), fs::path("/home/ana/Downloads"));
  EXPECT_EQ(dirs.at("DOCUMENTS"), fs::path("/data/docs/"));
  EXPECT_FALSE(dirs.contains("PUBLICSHARE")) << "a folder set to the home itself is disabled";
  EXPECT_FALSE(dirs.contains("MUSIC")) << "unquoted";
  EXPECT_FALSE(dirs.contains("PICTURES")) << "relative";
}

TEST(UserDirsTest, DefaultFoldersFollowTheFileAndFallBackToTheUsualNames) {
  TempDir home;
  auto env = env_of({{"HOME", home.path().string()}});
  XdgUserFolders folders(env);
  DefaultFolders plain = folders.default_folders();
  EXPECT_EQ(plain.desktop, home.path() / "Desktop");
  EXPECT_EQ(plain.documents, home.path() / "Documents");
  EXPECT_EQ(plain.downloads, home.path() / "Downloads");
  EXPECT_EQ(plain.screenshots, home.path() / "Desktop") << "no Pictures/Screenshots folder";

  write_file(home / ".config/user-dirs.dirs",
             "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n");
  fs::create_directories(home / "Images/Screenshots");
  DefaultFolders custom = folders.default_folders();
  EXPECT_EQ(custom.desktop, home.path() / "Bureau");
  EXPECT_EQ(custom.documents, home.path() / "Documents");
  EXPECT_EQ(custom.screenshots, home.path() / "Images" / "Screenshots");
  EXPECT_EQ(folders.screenshot_folders().size(), 1u);
  EXPECT_FALSE(folders.is_cloud_only(home / "Bureau"));
}

// The screenshot tool makes Pictures/Screenshots at its first screenshot: that folder is
// watched before it exists, and the Desktop, where screenshots go without it, until then.
TEST(UserDirsTest, ThePicturesScreenshotsFolderIsWatchedBeforeItExists) {
  TempDir home;
  XdgUserFolders folders(env_of({{"HOME", home.path().string()}}));
  const fs::path shots = home.path() / "Pictures" / "Screenshots";
  EXPECT_EQ(folders.screenshot_folders_to_watch(),
            (std::vector<fs::path>{shots, home.path() / "Desktop"}));
  fs::create_directories(shots);
  EXPECT_EQ(folders.screenshot_folders_to_watch(), std::vector<fs::path>{shots});

  write_file(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Images\"\n");
  EXPECT_EQ(folders.screenshot_folders_to_watch(),
            (std::vector<fs::path>{home.path() / "Images" / "Screenshots", home.path() / "Desktop"}));
}

TEST(DataFolderTest, XdgDataHomeWhenAbsoluteElseTheHomesLocalShare) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ana"}}, fs::path("/home/ana/.local/share")},
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/srv/data"}}, fs::path("/srv/data")},
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "relative/data"}},
       fs::path("/home/ana/.local/share")},
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", ""}}, fs::path("/home/ana/.local/share")},
  };
  for (const auto& c : cases) EXPECT_EQ(XdgDataFolder(env_of(c.env)).user_data_dir(), c.expected);
  EXPECT_EQ(macos_data_dir(fs::path("/Users/ana")),
            fs::path("/Users/ana/Library/Application Support"));
}

}  // namespace
}  // namespace vellumark::app
