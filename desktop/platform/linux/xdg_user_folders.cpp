#include "desktop/platform/linux/xdg_user_folders.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vellumark::app {

std::map<std::string, fs::path> parse_user_dirs(std::string_view text, const fs::path& home) {
  std::map<std::string, fs::path> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view l(line);
    l.remove_prefix(start);
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = l.substr(0, eq);
    std::string_view value = l.substr(eq + 1);
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() <= 8) continue;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    fs::path path;
    if (value == "$HOME" || value == "$HOME/") continue;  // a disabled folder
    if (value.starts_with("$HOME/")) {
      path = home / std::string(value.substr(6));
    } else if (value.starts_with("/")) {
      path = fs::path(std::string(value));
    } else {
      continue;
    }
    std::string name(key.substr(4, key.size() - 8));
    out[name] = path.lexically_normal();
  }
  return out;
}

std::map<std::string, fs::path> XdgUserFolders::user_dirs() {
  auto home = home_dir(env_);
  auto config = xdg_dir(env_, "XDG_CONFIG_HOME", ".config");
  if (!home || !config) return {};
  std::ifstream file(*config / "user-dirs.dirs");
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  return parse_user_dirs(text.str(), *home);
}

DefaultFolders XdgUserFolders::default_folders() {
  const fs::path home = home_dir(env_).value_or(fs::path());
  auto dirs = user_dirs();
  auto pick = [&](const char* key, const char* fallback) {
    auto it = dirs.find(key);
    return it != dirs.end() ? it->second : home / fallback;
  };
  DefaultFolders f;
  f.desktop = pick("DESKTOP", "Desktop");
  f.documents = pick("DOCUMENTS", "Documents");
  f.downloads = pick("DOWNLOAD", "Downloads");
  f.screenshots = screenshot_folders().front();
  return f;
}

std::vector<fs::path> XdgUserFolders::screenshot_folders() {
  const fs::path home = home_dir(env_).value_or(fs::path());
  auto dirs = user_dirs();
  auto pictures = dirs.contains("PICTURES") ? dirs["PICTURES"] : home / "Pictures";
  std::error_code ec;
  if (fs::is_directory(pictures / "Screenshots", ec)) return {pictures / "Screenshots"};
  auto desktop = dirs.contains("DESKTOP") ? dirs["DESKTOP"] : home / "Desktop";
  return {desktop};
}

std::vector<fs::path> XdgUserFolders::screenshot_folders_to_watch() {
  const fs::path home = home_dir(env_).value_or(fs::path());
  auto dirs = user_dirs();
  auto pictures = dirs.contains("PICTURES") ? dirs["PICTURES"] : home / "Pictures";
  std::vector<fs::path> out{pictures / "Screenshots"};
  for (fs::path& saved : screenshot_folders())
    if (saved != out.front()) out.push_back(std::move(saved));
  return out;
}

}  // namespace vellumark::app
