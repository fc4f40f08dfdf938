/*
 * Reduces setup file names and application names to comparable keys and decides whether two keys
 * belong together. Both sides have to pass through app_name_key first, because the matcher
 * compares bytes and does no cleaning of its own. The application names come from listing bundle
 * folders, where a folder that fails to open is skipped.
 */
#include "core/tidy/apps.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/tidy/file_ops.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppSuffix = ".app";

// Every occurrence of `word` becomes one space.
std::string replace_all(std::string_view text, std::string_view word) {
  // A space, not nothing, takes the word's place so its neighbours stay separate tokens:
  // "pixelpad-2" becomes "pixelpad 2" and the "2" can be dropped later. `word` must not be empty,
  // or the search would never advance.
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, from)) {
    out.append(text.substr(from, pos - from));
    out.push_back(' ');
    from = pos + word.size();
  }
  out.append(text.substr(from));
  return out;
}

bool is_name_token(std::string_view token) {
  return !std::ranges::all_of(token, [](char c) { return (c >= '0' && c <= '9') || c == 'v'; });
}

// Whole-number form of the 60% rule: lengths 8 and 11 give 80 against 66 and pass.
bool prefix_covers(std::string_view longer, std::string_view shorter) {
  return longer.size() >= shorter.size() && longer.starts_with(shorter) &&
         10 * shorter.size() >= 6 * longer.size();
}

}  // namespace

std::vector<std::string> installed_app_names(std::span<const fs::path> folders) {
  std::vector<std::string> names;
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = file_name_text(it->path());
      // The strict size comparison keeps an entry named just ".app" from adding an empty name.
      if (name.size() > kAppSuffix.size() && name.ends_with(kAppSuffix))
        names.push_back(name.substr(0, name.size() - kAppSuffix.size()));
    }
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<fs::path> app_bundle_folders(const std::optional<fs::path>& home) {
  std::vector<fs::path> folders{"/Applications", "/Applications/Utilities"};
  if (home) folders.push_back(*home / "Applications");
  return folders;
}

std::string app_name_key(std::string_view name) {
  std::string text = to_lower(name);
  // Order matters: "installer" precedes "install" and "macos" precedes "mac", or the scraps "er"
  // and "os" would end up in the key.
  static constexpr std::string_view kWords[] = {
      "installer", "setup", "install", "universal", "x64", "x86", "arm64", "amd64", "win64",
      "win32",     "macos", "mac",     "windows",   "-",   "_",   ".",     "(",     ")"};
  for (auto word : kWords) text = replace_all(text, word);
  std::string key;
  for (auto token : split_white_space(text))
    if (is_name_token(token)) key += token;
  return key;
}

bool app_keys_match(std::string_view file_key, std::string_view app_key) {
  if (file_key.size() < 3 || app_key.size() < 3) return false;
  return file_key == app_key || prefix_covers(file_key, app_key) ||
         prefix_covers(app_key, file_key);
}

}  // namespace vellumark
