#include "desktop/platform/linux/installed_apps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/testing/desktop_fixtures.h"
#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::TempDir;
using vellumark::testing::write_desktop_entry;
using vellumark::testing::write_file;

std::string entry(const std::string& body) {
  return "[Desktop Entry]\n" + body;
}

TEST(DesktopEntries, ReadTheUntranslatedNamesOfApplications) {
  TempDir system, user;
  write_file(system / "pixelpad.desktop",
             entry("Type=Application\nName[de]=Pixelblock\nName=Pixelpad Pro\nExec=pixelpad\n"));
  write_file(system / "kde/okular.desktop", entry("Type=Application\nName=Okular\n"));
  write_file(system / "gone.desktop", entry("Type=Application\nName=Removed\nHidden=true\n"));
  write_file(system / "site.desktop", entry("Type=Link\nName=A Website\nURL=x\n"));
  write_file(system / "broken.desktop", "this is not a key file");
  write_file(system / "notes.txt", entry("Type=Application\nName=Not an entry\n"));
  write_file(system / "other-group.desktop", "[Something]\nName=Elsewhere\n");
  write_file(user / "pixelpad.desktop", entry("Type=Application\nName=Pixelpad Pro\n"));
  write_file(user / "zed.desktop", entry("Name=Zed\n"));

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
  write_file(folder / "code.desktop",
             entry("Type=Application\nName=Code Editor\nStartupWMClass=CodeEditor\n"));
  write_file(folder / "codeeditor.desktop", entry("Type=Application\nName=Not This One\n"));
  write_file(folder / "gone.desktop", entry("Type=Application\nName=Gone\nHidden=true\n"));
  const std::vector<fs::path> folders{folder.path()};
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
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->path, folder / "code.desktop");
  EXPECT_EQ(entry_for_class(entries, "Unknown-app"), nullptr);
}

TEST(DesktopEntries, FoldersOfTheUserThenTheSystemThenFlatpak) {
  const std::vector<fs::path> data_dirs{"/opt/share", "/usr/share", "/opt/share"};
  EXPECT_EQ(application_entry_folders(fs::path("/home/me"), std::nullopt, data_dirs),
            (std::vector<fs::path>{"/home/me/.local/share/applications", "/opt/share/applications",
                                   "/usr/share/applications",
                                   "/home/me/.local/share/flatpak/exports/share/applications",
                                   "/var/lib/flatpak/exports/share/applications"}));
  // Without $XDG_DATA_DIRS its default stands in; the data folder replaces the home's.
  EXPECT_EQ(
      application_entry_folders(fs::path("/home/me"), fs::path("/data")),
      (std::vector<fs::path>{"/data/applications", "/usr/local/share/applications",
                             "/usr/share/applications", "/data/flatpak/exports/share/applications",
                             "/var/lib/flatpak/exports/share/applications"}));
  EXPECT_EQ(application_entry_folders(std::nullopt, std::nullopt),
            (std::vector<fs::path>{"/usr/local/share/applications", "/usr/share/applications",
                                   "/var/lib/flatpak/exports/share/applications"}));
}

// What the quick-search bar offers from a user's and a system's folders.
TEST(QuickAppEntries, OffersShownApplicationsAndSettingsPanelsOnceEach) {
  using vellumark::testing::write_app_entry;
  using vellumark::testing::write_settings_panel;
  TempDir user, system;
  write_app_entry(system.path(), "editor.desktop", "Text Editor");
  write_app_entry(system.path(), "kde/okular.desktop", "Okular");  // one level down
  write_app_entry(system.path(), "a/b/deep.desktop", "Too Deep");  // two levels down
  write_app_entry(system.path(), "helper.desktop", "Helper", "NoDisplay=true\n");
  write_app_entry(system.path(), "removed.desktop", "Removed", "Hidden=true\n");
  write_app_entry(system.path(), "elsewhere.desktop", "Elsewhere", "OnlyShowIn=NoSuchDesktop;\n");
  write_app_entry(system.path(), "notes.txt", "Not An Entry");
  write_desktop_entry(system.path(), "broken.desktop", "this is no key file\n");
  write_app_entry(system.path(), "viewer.desktop", "System Viewer");
  write_app_entry(user.path(), "viewer.desktop", "My Viewer");  // shadows the system's
  write_app_entry(system.path(), "games.desktop", "Games");
  write_app_entry(user.path(), "games.desktop", "Games", "Hidden=true\n");  // the user removed it
  write_settings_panel(system.path(), "gnome-bluetooth-panel.desktop", "Bluetooth",
                       "Share;Sharing;Bluetooth;Obex;Mouse;Keyboard;Headset;");
  // GLib offers an entry only when its program is installed: the panels' program is.
  TempDir bin;
  write_file(bin / "gnome-control-center", "#!/bin/sh\n");
  fs::permissions(bin / "gnome-control-center", fs::perms::owner_all);
  vellumark::testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  const std::vector<fs::path> folders{user.path(), system.path(), system / "missing"};

  auto entries = quick_app_entries(folders);
  std::ranges::sort(entries, {}, &AppEntry::name);
  using Kind = AppEntry::Kind;
  EXPECT_EQ(entries, (std::vector<AppEntry>{
                         {Kind::setting,
                          "Bluetooth",
                          {"share", "sharing", "bluetooth", "obex", "mouse", "keyboard", "headset"},
                          system / "gnome-bluetooth-panel.desktop"},
                         {Kind::app, "My Viewer", {}, user / "viewer.desktop"},
                         {Kind::app, "Okular", {}, system / "kde/okular.desktop"},
                         {Kind::app, "Text Editor", {}, system / "editor.desktop"},
                     }));
}
}  // namespace
}  // namespace vellumark::app
