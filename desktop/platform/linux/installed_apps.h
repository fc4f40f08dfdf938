#pragma once
// The installed applications on Linux: the names in the desktop entries (".desktop" files)
// that the menus and launchers read.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/installed_apps.h"

namespace vellumark::app {

// The data folders in the order the desktop reads them: the user's (`data_home`, else
// ".local/share" in `home`), when known, then each system data folder (`data_dirs`, as
// $XDG_DATA_DIRS lists them; empty: "/usr/local/share" and "/usr/share").
struct DataSearchPath {
  std::optional<std::filesystem::path> user;
  std::vector<std::filesystem::path> system;
};
DataSearchPath data_search_path(const std::optional<std::filesystem::path>& home,
                                const std::optional<std::filesystem::path>& data_home,
                                std::span<const std::filesystem::path> data_dirs);

// The folders of desktop entries, in the order in which an entry shadows the entries of
// the same id after it: the user's in the data folder (`data_home`, else ".local/share" in
// `home`), then those of each system data folder (`data_dirs`, as $XDG_DATA_DIRS lists them;
// empty: "/usr/local/share" and "/usr/share"), then Flatpak's exports for the user and for
// the system. A folder is listed once.
std::vector<std::filesystem::path> application_entry_folders(
    const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_home,
    std::span<const std::filesystem::path> data_dirs = {});

// One application entry: its file name without ".desktop", its untranslated Name=, its
// StartupWMClass= (the WM_CLASS its windows carry, when the entry says so) and its file.
struct DesktopEntry {
  std::string file_stem;
  std::string name;
  std::string startup_wm_class;
  std::filesystem::path path;
};

// Every application entry in the folders and their subfolders, in folder order. Entries
// marked Hidden=true (removed by the user), without a name and of another Type than
// Application are left out; unreadable folders and files add nothing.
std::vector<DesktopEntry> desktop_entries(std::span<const std::filesystem::path> folders);

// The untranslated Name= of every application entry in the folders, sorted by byte order
// without duplicates.
std::vector<std::string> desktop_entry_app_names(std::span<const std::filesystem::path> folders);

// The entry of the application whose windows carry the class `wm_class` in their WM_CLASS
// (the key the memory records them by): the first entry whose StartupWMClass is that class,
// else the first whose file name is (both compared without regard to ASCII case); null when
// no entry matches. Its name is what people know the application by, and its file is what
// starts it.
const DesktopEntry* entry_for_class(std::span<const DesktopEntry> entries,
                                    std::string_view wm_class);
// The Name= of entry_for_class; none when no entry matches.
std::optional<std::string> app_name_for_class(std::span<const DesktopEntry> entries,
                                              std::string_view wm_class);

// GLib's system data folders ($XDG_DATA_DIRS, or its default).
std::vector<std::filesystem::path> system_data_folders();
// The folders of this process's user (GLib's home, data and system data folders).
std::vector<std::filesystem::path> user_application_entry_folders();

// One entry the quick-search bar offers: an application that menus show, or a settings
// panel (an entry whose Categories hold "X-GNOME-Settings-Panel"; panels are NoDisplay).
struct AppEntry {
  enum class Kind { app, setting };
  Kind kind = Kind::app;
  std::string name;                   // Name= in the user's language
  std::vector<std::string> keywords;  // Keywords= in the user's language, lower-cased (panels)
  std::filesystem::path path;

  bool operator==(const AppEntry&) const = default;
};

// The entries of the folders and of their subfolders one level down (not deeper), in folder
// order. Each entry is known by its desktop id (its path below the folder with "/" turned
// into "-"); an id found earlier shadows a later one, whatever the later one is. Entries that
// GLib would not show (NoDisplay, Hidden, OnlyShowIn another desktop, a missing TryExec
// program) are left out, panels excepted; unreadable folders and files add nothing.
std::vector<AppEntry> quick_app_entries(std::span<const std::filesystem::path> folders);

// The application that opens folders (the default handler of "inode/directory"); none when
// none is set.
std::optional<AppEntry> folder_opener_entry();
// The names for those folders.
std::vector<std::string> installed_application_names();

// The facility: installed_application_names() on every call, so an application installed
// meanwhile counts.
class DesktopEntryApps : public InstalledApps {
 public:
  std::vector<std::string> names() override { return installed_application_names(); }
};

}  // namespace vellumark::app
