#pragma once
// Finding an icon's file by its name, after the freedesktop Icon Theme Specification: the
// user's theme, the themes it inherits from, "hicolor", then the loose icons of the base
// folders ("/usr/share/pixmaps" last). Our own lookup, so that no GTK call is needed off the
// main thread.
//
// Thread-safe: the themes' index files are read once, on first use, under the lookup's
// own mutex; the search itself only asks the file system whether files exist.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellumark::app {

// The folders that hold icon themes and loose icons, in search order: the user's data
// folder's "icons" (`data_home`, else ".local/share" in `home`), ".icons" in `home`, the
// "icons" of each system data folder (`data_dirs`; empty: "/usr/local/share" and
// "/usr/share"), and "/usr/share/pixmaps".
std::vector<std::filesystem::path> icon_base_folders(
    const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& data_home,
    std::span<const std::filesystem::path> data_dirs);

class IconThemes {
 public:
  // `theme` is the user's theme by its folder name ("Adwaita"); empty or "hicolor" for the
  // default theme alone.
  IconThemes(std::string theme, std::vector<std::filesystem::path> base_folders);
  ~IconThemes();
  IconThemes(const IconThemes&) = delete;
  IconThemes& operator=(const IconThemes&) = delete;

  // The file of the first of `names` that a theme of the chain holds, each theme asked for
  // every name before its parents are; the file whose folder is meant for `size` pixels,
  // else the nearest in size. PNG and SVG files only. None when no theme and no base folder
  // has any of the names.
  std::optional<std::filesystem::path> find(std::span<const std::string> names, int size);

  struct Theme;

 private:
  const Theme* theme(const std::string& name);  // the mutex is held
  std::optional<std::filesystem::path> find_in(const std::string& theme_name,
                                               std::span<const std::string> names, int size,
                                               int depth);

  std::string theme_;
  std::vector<std::filesystem::path> base_folders_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Theme>> themes_;  // null: no such theme
};

}  // namespace vellumark::app
