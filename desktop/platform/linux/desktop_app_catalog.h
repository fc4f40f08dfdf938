#pragma once
// The applications and settings panels of the desktop's entry files, and their icons from
// the icon themes, drawn at 64 × 64 pixels by libvips (SVG through its librsvg loader).

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/app_catalog.h"
#include "desktop/platform/linux/icon_theme.h"

namespace vellumark::app {

class DesktopAppCatalog : public AppCatalog {
 public:
  // `theme_name` gives the user's icon theme; it is asked once, when the first icon is
  // wanted (GTK's setting, which it reads on the main thread).
  DesktopAppCatalog(std::vector<std::filesystem::path> entry_folders,
                    std::vector<std::filesystem::path> icon_folders,
                    std::function<std::string()> theme_name);

  std::vector<CatalogEntry> entries() override;
  std::optional<CatalogEntry> folder_opener() override;
  std::optional<std::string> icon_png(std::string_view target) override;

 private:
  IconThemes& themes();

  std::vector<std::filesystem::path> entry_folders_;
  std::vector<std::filesystem::path> icon_folders_;
  std::function<std::string()> theme_name_;
  std::once_flag themes_once_;
  std::optional<IconThemes> themes_;
};

// The catalog of this process's user: GLib's data folders for both the entries and the
// icons.
std::unique_ptr<DesktopAppCatalog> user_app_catalog(std::function<std::string()> theme_name);

// The icon in `bytes` (a PNG or an SVG file) as a PNG of exactly 64 × 64 pixels; none when
// they are neither, or cannot be drawn.
std::optional<std::string> icon_png_64(const std::string& bytes);

}  // namespace vellumark::app
