/*
 * Finds the image file for an icon name at a wanted size by searching icon themes on disk. A
 * lookup goes through the chosen theme, its parents depth first, then hicolor, and last the loose
 * files lying directly in the base folders. Each theme's index is parsed on first use and the
 * result, even a failure, is kept in a map under the mutex, while the disk search itself runs
 * without the lock.
 */
#include "desktop/platform/linux/icon_theme.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/base/regular_file.h"
#include "desktop/platform/linux/installed_apps.h"

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

// An index.theme is a few kilobytes; a large one is not a theme.
constexpr std::size_t kMaxIndexBytes = 1 << 20;
// Themes inherit from a few others; a loop among them ends here.
constexpr int kMaxInheritance = 16;
// Tried in this order within a folder, so a PNG wins over an SVG of the same name beside it.
constexpr const char* kExtensions[] = {".png", ".svg"};

}  // namespace

// One parsed index. Each folder path is tried below each root, so a theme spread over the user's
// and the system's folders acts as one.
struct IconThemes::Theme {
  struct Folder {
    enum class Type { fixed, scalable, threshold };
    std::string path;  // below the theme's folder: "48x48/apps"
    Type type = Type::threshold;
    int size = 0;
    int scale = 1;
    int min_size = 0;
    int max_size = 0;
    int threshold = 2;
  };
  std::vector<fs::path> roots;  // the theme's folder in each base folder that has it
  std::vector<Folder> folders;
  std::vector<std::string> parents;
};

namespace {

using Folder = IconThemes::Theme::Folder;

// Only unscaled folders match outright; a scaled one can still be chosen by distance. A threshold
// folder of size 48 with threshold 2 accepts 46 to 50.
bool matches_size(const Folder& f, int size) {
  if (f.scale != 1) return false;
  switch (f.type) {
    case Folder::Type::fixed:
      return f.size == size;
    case Folder::Type::scalable:
      return f.min_size <= size && size <= f.max_size;
    case Folder::Type::threshold:
      return f.size - f.threshold <= size && size <= f.size + f.threshold;
  }
  return false;
}

// Distance in real pixels, size times scale: a fixed folder of size 24 at scale 2 is 0 away from
// 48.
int size_distance(const Folder& f, int size) {
  switch (f.type) {
    case Folder::Type::fixed:
      return std::abs(f.size * f.scale - size);
    case Folder::Type::scalable:
      if (size < f.min_size * f.scale) return f.min_size * f.scale - size;
      if (size > f.max_size * f.scale) return size - f.max_size * f.scale;
      return 0;
    case Folder::Type::threshold:
      if (size < (f.size - f.threshold) * f.scale) return f.min_size * f.scale - size;
      if (size > (f.size + f.threshold) * f.scale) return size - f.max_size * f.scale;
      return 0;
  }
  return INT_MAX;
}

// Null, which is what GKeyFile returns for a missing key, gives an empty list. Blank items are
// dropped: "a, ,b," gives "a" and "b".
std::vector<std::string> split_list(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// GKeyFile returns 0 on failure as well as for a real 0, so the error tells them apart.
int integer(GKeyFile* file, const char* group, const char* key, int otherwise) {
  GError* error = nullptr;
  const int value = g_key_file_get_integer(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return otherwise;
  }
  return value;
}

std::unique_ptr<IconThemes::Theme> read_theme(const std::string& name,
                                              const std::vector<fs::path>& bases) {
  // A theme's name is one folder; anything else would reach outside the base folders.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return nullptr;
  auto theme = std::make_unique<IconThemes::Theme>();
  std::optional<std::string> index;
  for (const auto& base : bases) {
    std::error_code ec;
    if (!fs::is_directory(base / name, ec)) continue;
    theme->roots.push_back(base / name);
    // The first index that can be read, in base folder order, describes the theme; later folders
    // add only their roots.
    if (!index) index = read_regular_file(base / name / "index.theme", kMaxIndexBytes);
  }
  if (!index) return nullptr;
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_data(file, index->data(), index->size(), G_KEY_FILE_NONE, nullptr)) {
    g_key_file_free(file);
    return nullptr;
  }
  constexpr const char* kGroup = "Icon Theme";
  gchar* listed = g_key_file_get_string(file, kGroup, "Directories", nullptr);
  gchar* scaled = g_key_file_get_string(file, kGroup, "ScaledDirectories", nullptr);
  gchar* inherits = g_key_file_get_string(file, kGroup, "Inherits", nullptr);
  std::vector<std::string> paths = split_list(listed);
  // Scaled folders go after the plain ones, so at equal distance lookup keeps the plain one.
  for (auto& p : split_list(scaled)) paths.push_back(std::move(p));
  theme->parents = split_list(inherits);
  g_free(listed);
  g_free(scaled);
  g_free(inherits);
  for (const auto& path : paths) {
    if (!g_key_file_has_group(file, path.c_str())) continue;
    Folder f;
    f.path = path;
    f.size = integer(file, path.c_str(), "Size", 0);
    // A missing or unreadable Size arrives here as 0, and the folder is left out.
    if (f.size <= 0) continue;
    f.scale = integer(file, path.c_str(), "Scale", 1);
    // Both limits fall back to Size, which threshold folders use too: size 48 with threshold 2,
    // asked for 32, is 48 - 32 = 16 away.
    f.min_size = integer(file, path.c_str(), "MinSize", f.size);
    f.max_size = integer(file, path.c_str(), "MaxSize", f.size);
    f.threshold = integer(file, path.c_str(), "Threshold", 2);
    gchar* type = g_key_file_get_string(file, path.c_str(), "Type", nullptr);
    // A missing or unknown Type counts as a threshold folder. The view points into the GLib
    // string, so that is freed only after the comparisons.
    const std::string_view t = type ? type : "Threshold";
    f.type = t == "Fixed"      ? Folder::Type::fixed
             : t == "Scalable" ? Folder::Type::scalable
                               : Folder::Type::threshold;
    g_free(type);
    theme->folders.push_back(std::move(f));
  }
  g_key_file_free(file);
  return theme;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The icon's file in one theme: a folder meant for the size first, else the nearest.
std::optional<fs::path> lookup(const IconThemes::Theme& theme, const std::string& name, int size) {
  for (const auto& folder : theme.folders) {
    if (!matches_size(folder, size)) continue;
    for (const auto& root : theme.roots)
      for (const char* ext : kExtensions)
        if (fs::path p = root / folder.path / (name + ext); is_file(p)) return p;
  }
  std::optional<fs::path> closest;
  int best = INT_MAX;
  for (const auto& folder : theme.folders) {
    const int distance = size_distance(folder, size);
    // A folder no nearer than the best hit is skipped before touching the disk, so ties go to the
    // one listed first.
    if (distance >= best) continue;
    for (const auto& root : theme.roots)
      for (const char* ext : kExtensions)
        if (fs::path p = root / folder.path / (name + ext); is_file(p) && distance < best) {
          // Once set, best equals this folder's distance, so its remaining roots and extensions
          // cannot replace the first hit.
          closest = p;
          best = distance;
        }
  }
  return closest;
}

// Names are one file name without its folder; anything else names no icon.
bool usable_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// The order is the search priority, the user's folders before the system's; a repeated folder
// keeps its first place.
std::vector<fs::path> icon_base_folders(const std::optional<fs::path>& home,
                                        const std::optional<fs::path>& data_home,
                                        std::span<const fs::path> data_dirs) {
  std::vector<fs::path> folders;
  auto add = [&](fs::path folder) {
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  };
  const DataSearchPath data = data_search_path(home, data_home, data_dirs);
  if (data.user) add(*data.user / "icons");
  if (home) add(*home / ".icons");
  for (const auto& dir : data.system) add(dir / "icons");
  add("/usr/share/pixmaps");
  return folders;
}

IconThemes::IconThemes(std::string theme, std::vector<fs::path> base_folders)
    : theme_(std::move(theme)), base_folders_(std::move(base_folders)) {}

// Defined here because destroying the stored themes needs the complete Theme type.
IconThemes::~IconThemes() = default;

// Call with the mutex held. A null result is stored too, so an absent theme is looked for on disk
// only once.
const IconThemes::Theme* IconThemes::theme(const std::string& name) {
  auto it = themes_.find(name);
  if (it == themes_.end()) it = themes_.emplace(name, read_theme(name, base_folders_)).first;
  return it->second.get();
}

std::optional<fs::path> IconThemes::find_in(const std::string& theme_name,
                                            std::span<const std::string> names, int size,
                                            int depth) {
  // Depths 0 to 16 are searched, so a chain covers at most 17 themes, even when two inherit from
  // each other.
  if (depth > kMaxInheritance) return std::nullopt;
  const Theme* t = nullptr;
  std::vector<std::string> parents;
  {
    // Released before the parents are searched, since each nested call takes the mutex again.
    std::lock_guard lock(mutex_);
    t = theme(theme_name);
    if (t) parents = t->parents;
  }
  if (!t) return std::nullopt;
  // The theme's record never changes once read and is never dropped: no lock for the search.
  for (const auto& name : names)
    if (usable_name(name))
      if (auto found = lookup(*t, name, size)) return found;
  // Parents come after all the names were tried here, so a later name in this theme beats the
  // first name in a parent. hicolor is left to find, which searches it last.
  for (const auto& parent : parents)
    if (parent != "hicolor")
      if (auto found = find_in(parent, names, size, depth + 1)) return found;
  return std::nullopt;
}

std::optional<fs::path> IconThemes::find(std::span<const std::string> names, int size) {
  if (!theme_.empty() && theme_ != "hicolor")
    if (auto found = find_in(theme_, names, size, 0)) return found;
  if (auto found = find_in("hicolor", names, size, 0)) return found;
  // Loose files carry no size information, so the wanted size plays no part here and the order of
  // names decides first.
  for (const auto& name : names) {
    if (!usable_name(name)) continue;
    for (const auto& base : base_folders_)
      for (const char* ext : kExtensions)
        if (fs::path p = base / (name + ext); is_file(p)) return p;
  }
  return std::nullopt;
}

}  // namespace vellumark::app
