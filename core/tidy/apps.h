#pragma once
// The installed applications as Tidy compares them with setup files: the names of
// application bundles in folders, and the key that ignores versions, platforms and the words
// setup files add ("Pixelpad-Setup-2.1" and "Pixelpad" share the key "pixelpad").
//
// Pure apart from listing the folders given; none fails.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

// The names of the entries ending in ".app" (the suffix cut) in the given folders, sorted
// by byte order without duplicates; a folder that cannot be read adds nothing.
std::vector<std::string> installed_app_names(std::span<const std::filesystem::path> folders);

// Where application bundles live: "/Applications", "/Applications/Utilities" and, with a
// home folder, its "Applications".
std::vector<std::filesystem::path> app_bundle_folders(
    const std::optional<std::filesystem::path>& home);

// The name lower-cased, with installer words, platform words and separators taken out,
// version-like tokens (only digits and "v") dropped, and the rest joined without spaces.
std::string app_name_key(std::string_view name);

// Whether a setup file's key and an installed application's key name the same application:
// equal, or one a prefix of the other that covers at least 60% of the longer. Keys shorter
// than 3 bytes never match.
bool app_keys_match(std::string_view file_key, std::string_view app_key);

}  // namespace vellumark
