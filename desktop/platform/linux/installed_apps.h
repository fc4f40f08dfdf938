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

// The folders of desktop entries: the system's, the user's in the data folder (`data_home`,
// else ".local/share" in `home`), and Flatpak's exports for the system and the user.
std::vector<std::filesystem::path> application_entry_folders(
    const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_home);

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

// The folders of this process's user (GLib's home and data folders).
std::vector<std::filesystem::path> user_application_entry_folders();
// The names for those folders.
std::vector<std::string> installed_application_names();

// The facility: installed_application_names() on every call, so an application installed
// meanwhile counts.
class DesktopEntryApps : public InstalledApps {
 public:
  std::vector<std::string> names() override { return installed_application_names(); }
};

}  // namespace vellumark::app
