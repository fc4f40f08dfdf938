#include "desktop/platform/linux/installed_apps.h"

#include <glib.h>

#include <algorithm>

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

constexpr int kDeepestSubfolder = 3;
constexpr const char* kGroup = "Desktop Entry";

std::optional<DesktopEntry> read_entry(const fs::path& file) {
  GKeyFile* key_file = g_key_file_new();
  std::optional<DesktopEntry> entry;
  if (g_key_file_load_from_file(key_file, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* type = g_key_file_get_string(key_file, kGroup, "Type", nullptr);
    const bool application = type == nullptr || std::string_view(type) == "Application";
    g_free(type);
    const bool hidden = g_key_file_get_boolean(key_file, kGroup, "Hidden", nullptr);
    gchar* value = g_key_file_get_string(key_file, kGroup, "Name", nullptr);
    if (application && !hidden && value != nullptr && *value != '\0') {
      entry = DesktopEntry{file.stem().string(), value, {}, file};
      if (gchar* wm_class = g_key_file_get_string(key_file, kGroup, "StartupWMClass", nullptr)) {
        entry->startup_wm_class = wm_class;
        g_free(wm_class);
      }
    }
    g_free(value);
  }
  g_key_file_free(key_file);
  return entry;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

}  // namespace

std::vector<fs::path> application_entry_folders(const std::optional<fs::path>& home,
                                                const std::optional<fs::path>& data_home) {
  std::vector<fs::path> folders{"/usr/share/applications",
                                "/var/lib/flatpak/exports/share/applications"};
  std::optional<fs::path> user_data = data_home;
  if (!user_data && home) user_data = *home / ".local" / "share";
  if (user_data) {
    folders.push_back(*user_data / "applications");
    folders.push_back(*user_data / "flatpak" / "exports" / "share" / "applications");
  }
  return folders;
}

std::vector<DesktopEntry> desktop_entries(std::span<const fs::path> folders) {
  std::vector<DesktopEntry> entries;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it.depth() >= kDeepestSubfolder) it.disable_recursion_pending();
      if (it->path().extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      if (auto entry = read_entry(it->path())) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::vector<std::string> desktop_entry_app_names(std::span<const fs::path> folders) {
  std::vector<std::string> names;
  for (DesktopEntry& entry : desktop_entries(folders)) names.push_back(std::move(entry.name));
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

const DesktopEntry* entry_for_class(std::span<const DesktopEntry> entries,
                                    std::string_view wm_class) {
  if (wm_class.empty()) return nullptr;
  for (const DesktopEntry& e : entries)
    if (!e.startup_wm_class.empty() && same_ignoring_case(e.startup_wm_class, wm_class)) return &e;
  for (const DesktopEntry& e : entries)
    if (same_ignoring_case(e.file_stem, wm_class)) return &e;
  return nullptr;
}

std::optional<std::string> app_name_for_class(std::span<const DesktopEntry> entries,
                                              std::string_view wm_class) {
  const DesktopEntry* entry = entry_for_class(entries, wm_class);
  if (!entry) return std::nullopt;
  return entry->name;
}

std::vector<fs::path> user_application_entry_folders() {
  return application_entry_folders(fs::path(g_get_home_dir()), fs::path(g_get_user_data_dir()));
}

std::vector<std::string> installed_application_names() {
  return desktop_entry_app_names(user_application_entry_folders());
}

}  // namespace vellumark::app
