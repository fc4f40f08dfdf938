#pragma once
// The installed applications on Linux: the names in the desktop entries (".desktop" files)
// that the menus and launchers read.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellumark::app {

// The folders of desktop entries: the system's, the user's in the data folder (`data_home`,
// else ".local/share" in `home`), and Flatpak's exports for the system and the user.
std::vector<std::filesystem::path> application_entry_folders(
    const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_home);

// The untranslated Name= of every application entry in the folders and their subfolders,
// sorted by byte order without duplicates. Entries marked Hidden=true (removed by the user)
// and entries of another Type than Application are left out; unreadable folders and files
// add nothing.
std::vector<std::string> desktop_entry_app_names(std::span<const std::filesystem::path> folders);

// The names for the folders of this process's user (GLib's home and data folders).
std::vector<std::string> installed_application_names();

}  // namespace vellumark::app
