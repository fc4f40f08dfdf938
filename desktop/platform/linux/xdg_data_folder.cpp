#include "desktop/platform/linux/xdg_data_folder.h"

namespace vellumark::app {

std::optional<std::filesystem::path> XdgDataFolder::user_data_dir() {
  return xdg_dir(env_, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> macos_data_dir(
    const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support";
}

}  // namespace vellumark::app
