/*
 * Finds desktop entries on disk and turns them into application names, window-class matches and
 * quick-search entries. application_entry_folders lists the folders by precedence and both scans
 * keep that order, so the first match or the first id wins. The scans read differently:
 * desktop_entries parses the key files itself for untranslated names, while quick_app_entries goes
 * through GLib's app info for translated names and the menus' visibility rules. Scan results are
 * not cached, so each scan reads the disk again.
 */
#include "desktop/platform/linux/installed_apps.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <set>

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

constexpr int kDeepestSubfolder = 3;
constexpr const char* kGroup = "Desktop Entry";

// Asking for the plain "Name" key keeps the name untranslated: with Name[de]=Pixelblock and
// Name=Pixelpad Pro the result is Pixelpad Pro. A missing Type counts as Application and a missing
// Hidden reads as false. A file that does not load as a key file gives none.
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
      // The key is optional; without it the class stays empty, and entry_for_class passes over
      // empty ones in its first loop.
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
  // The length test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

}  // namespace

DataSearchPath data_search_path(const std::optional<fs::path>& home,
                                const std::optional<fs::path>& data_home,
                                std::span<const fs::path> data_dirs) {
  DataSearchPath path{data_home, {}};
  // A given data_home wins and home only supplies the fallback: /home/me becomes
  // /home/me/.local/share. With neither, user stays unset and callers must check it.
  if (!path.user && home) path.user = *home / ".local" / "share";
  // Static because the span below only refers to these paths; the result gets its own copies.
  static const fs::path kDefaultDataDirs[] = {"/usr/local/share", "/usr/share"};
  const auto system = data_dirs.empty() ? std::span<const fs::path>(kDefaultDataDirs) : data_dirs;
  path.system.assign(system.begin(), system.end());
  return path;
}

std::vector<fs::path> application_entry_folders(const std::optional<fs::path>& home,
                                                const std::optional<fs::path>& data_home,
                                                std::span<const fs::path> data_dirs) {
  std::vector<fs::path> folders;
  auto add = [&](fs::path folder) {
    // The first mention keeps its place: if data_dirs already holds
    // /var/lib/flatpak/exports/share, the fixed Flatpak folder added last changes nothing.
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  };
  const DataSearchPath data = data_search_path(home, data_home, data_dirs);
  if (data.user) add(*data.user / "applications");
  for (const auto& dir : data.system) add(dir / "applications");
  if (data.user) add(*data.user / "flatpak" / "exports" / "share" / "applications");
  add("/var/lib/flatpak/exports/share/applications");
  return folders;
}

// The same file name in two folders gives two entries here; callers that want one take the first
// match or remove duplicates.
std::vector<DesktopEntry> desktop_entries(std::span<const fs::path> folders) {
  std::vector<DesktopEntry> entries;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // A missing or unreadable folder is passed over and the folders after it are still read.
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Files directly in the folder have depth 0. So a/b/c/x.desktop, at depth 3, is still read,
      // but a folder at depth 3 is not entered.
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
  // std::unique drops only equal neighbours, so it depends on the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Makes two full passes, so that a StartupWMClass late in the list beats a matching file name
// early in it. The result points into entries and is valid only while the caller keeps them
// unchanged.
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

std::vector<fs::path> system_data_folders() {
  std::vector<fs::path> data_dirs;
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
    data_dirs.emplace_back(*dir);
  return data_dirs;
}

std::vector<fs::path> user_application_entry_folders() {
  // GLib has already applied its own default for the user's data folder, so the fallback from the
  // home folder does not come into play here.
  return application_entry_folders(fs::path(g_get_home_dir()), fs::path(g_get_user_data_dir()),
                                   system_data_folders());
}

namespace {

constexpr std::string_view kSettingsPanel = "X-GNOME-Settings-Panel";

// Compares whole items between semicolons: for "Settings;X-GNOME-Settings-Panel;" the first pass
// drops "Settings;" and the second one matches. A longer category that merely contains the text
// does not count.
bool is_settings_panel(GDesktopAppInfo* info) {
  const char* categories = g_desktop_app_info_get_categories(info);
  if (!categories) return false;
  std::string_view rest = categories;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    if (rest.substr(0, end) == kSettingsPanel) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::string lower_case(const char* text) {
  gchar* lowered = g_utf8_strdown(text, -1);
  std::string out(lowered);
  g_free(lowered);
  return out;
}

// The entry as the bar offers it; none when GLib cannot load it or would not show it.
std::optional<AppEntry> offered_entry(const fs::path& file) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (!info) return std::nullopt;
  std::optional<AppEntry> entry;
  // GLib loads an entry its user removed (Hidden=true), and only the menus leave it out.
  if (g_desktop_app_info_get_is_hidden(info)) {
    g_object_unref(info);
    return std::nullopt;
  }
  const bool panel = is_settings_panel(info);
  const char* name = g_app_info_get_name(G_APP_INFO(info));
  // Panels are let through before g_app_info_should_show is asked, since it answers false for
  // NoDisplay entries.
  if ((panel || g_app_info_should_show(G_APP_INFO(info))) && name && *name) {
    entry = AppEntry{panel ? AppEntry::Kind::setting : AppEntry::Kind::app, name, {}, file};
    if (panel)
      if (const char* const* words = g_desktop_app_info_get_keywords(info))
        for (; *words; ++words) entry->keywords.push_back(lower_case(*words));
  }
  // The name, categories and keywords belong to info, so they must be copied or used up before
  // this.
  g_object_unref(info);
  return entry;
}

}  // namespace

std::vector<AppEntry> quick_app_entries(std::span<const fs::path> folders) {
  std::vector<AppEntry> entries;
  std::set<std::string, std::less<>> seen_ids;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Files one level down are still read, but folders found there are not entered.
      if (it.depth() >= 1) it.disable_recursion_pending();
      const fs::path& file = it->path();
      if (file.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      // The path is taken relative to the scanned folder, so kde/okular.desktop gets the id
      // kde-okular.desktop in whichever folder it lies, and a later one collides with an earlier
      // one.
      std::string id = file.lexically_relative(folder).string();
      std::ranges::replace(id, '/', '-');
      // A shadowed id stays taken even when the entry that took it is not shown: that is
      // how a user hides a system entry.
      if (!seen_ids.insert(id).second) continue;
      if (auto entry = offered_entry(file)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::optional<AppEntry> folder_opener_entry() {
  GAppInfo* info = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (!info) return std::nullopt;
  std::optional<AppEntry> entry;
  if (G_IS_DESKTOP_APP_INFO(info)) {
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    const char* name = g_app_info_get_name(info);
    // Both strings are owned by info and are copied here, ahead of the unref. A handler without a
    // file gives none, as there would be no path to start it from.
    if (file && name) entry = AppEntry{AppEntry::Kind::app, name, {}, fs::path(file)};
  }
  g_object_unref(info);
  return entry;
}

std::vector<std::string> installed_application_names() {
  return desktop_entry_app_names(user_application_entry_folders());
}

}  // namespace vellumark::app
