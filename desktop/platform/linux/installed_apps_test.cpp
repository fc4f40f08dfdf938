/*
 * Writes small desktop entries into temporary folders, then checks which names come out of a scan
 * and which entry a window class leads to. The scans see only those folders, so the applications
 * installed on the machine do not affect their results.
 */
#include "desktop/platform/linux/installed_apps.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Puts the group header in front, without which the keys would belong to no group and the file
// would not load.
std::string entry(const std::string& body) {
  return "[Desktop Entry]\n" + body;
}

TEST(DesktopEntries, ReadTheUntranslatedNamesOfApplications) {
  TempDir system, user;
  write_file(system / "pixelpad.desktop",
             entry("Type=Application\nName[de]=Pixelblock\nName=Pixelpad Pro\nExec=pixelpad\n"));
  // Lies one level down, so Okular is found only if the scan enters subfolders.
  write_file(system / "kde/okular.desktop", entry("Type=Application\nName=Okular\n"));
  write_file(system / "gone.desktop", entry("Type=Application\nName=Removed\nHidden=true\n"));
  write_file(system / "site.desktop", entry("Type=Link\nName=A Website\nURL=x\n"));
  // Does not load as a key file; it must add nothing and must not stop the scan.
  write_file(system / "broken.desktop", "this is not a key file");
  write_file(system / "notes.txt", entry("Type=Application\nName=Not an entry\n"));
  // Loads well, but its Name stands outside the "Desktop Entry" group and so must not count.
  write_file(system / "other-group.desktop", "[Something]\nName=Elsewhere\n");
  // Repeats a name from the system folder, which the expected list holds once.
  write_file(user / "pixelpad.desktop", entry("Type=Application\nName=Pixelpad Pro\n"));
  // Has no Type line, which counts as an application.
  write_file(user / "zed.desktop", entry("Name=Zed\n"));

  // The last folder does not exist and must leave the other results untouched.
  const std::vector<fs::path> folders{system.path(), user.path(), system / "missing"};
  EXPECT_EQ(desktop_entry_app_names(folders),
            (std::vector<std::string>{"Okular", "Pixelpad Pro", "Zed"}));
}

// A window's class names its application through the entry that claims the class, else the
// entry named like it; nothing else is a match.
TEST(DesktopEntries, AWindowsClassFindsItsApplicationsName) {
  TempDir folder;
  write_file(folder / "google-chrome.desktop",
             entry("Type=Application\nName=Google Chrome\nStartupWMClass=Google-chrome\n"));
  write_file(folder / "org.gnome.Nautilus.desktop", entry("Type=Application\nName=Files\n"));
  // This entry and the next both answer to "codeeditor", this one by its StartupWMClass and the
  // next by its file name; the claim must win in whatever order the folder is read.
  write_file(folder / "code.desktop",
             entry("Type=Application\nName=Code Editor\nStartupWMClass=CodeEditor\n"));
  write_file(folder / "codeeditor.desktop", entry("Type=Application\nName=Not This One\n"));
  write_file(folder / "gone.desktop", entry("Type=Application\nName=Gone\nHidden=true\n"));
  const std::vector<fs::path> folders{folder.path()};
  // Kept in a variable because entry_for_class returns a pointer into it, which is used further
  // down.
  const auto entries = desktop_entries(folders);
  struct Case {
    const char* wm_class;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Google-chrome", "Google Chrome"},  // the entry's StartupWMClass
      {"google-chrome", "Google Chrome"},  // in another case
      {"org.gnome.Nautilus", "Files"},     // the entry's file name
      {"CodeEditor", "Code Editor"},       // a claimed class wins over a file name
      {"gone", std::nullopt},              // a hidden entry names nothing
      {"Unknown-app", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app_name_for_class(entries, c.wm_class), c.name) << c.wm_class;
  // The same lookup gives the entry's file, which is what starts the application.
  const DesktopEntry* code = entry_for_class(entries, "codeeditor");
  // Ends the test here on null, before the pointer is followed.
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->path, folder / "code.desktop");
  EXPECT_EQ(entry_for_class(entries, "Unknown-app"), nullptr);
}

TEST(DesktopEntries, FoldersOfTheSystemTheUserAndFlatpak) {
  EXPECT_EQ(application_entry_folders(fs::path("/home/me"), std::nullopt),
            (std::vector<fs::path>{"/usr/share/applications",
                                   "/var/lib/flatpak/exports/share/applications",
                                   "/home/me/.local/share/applications",
                                   "/home/me/.local/share/flatpak/exports/share/applications"}));
  EXPECT_EQ(application_entry_folders(fs::path("/home/me"), fs::path("/data")).at(2),
            "/data/applications");
  EXPECT_EQ(application_entry_folders(std::nullopt, std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace vellumark::app
