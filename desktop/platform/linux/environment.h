#pragma once
// The user's home folder and the XDG base folders, read from the environment.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellumark::app {

// A lookup of one environment variable; none when unset. Tests give their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// HOME when set and not empty, else the home directory of the user database; none when
// neither is known.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env);

// An XDG base folder: the variable when it holds an absolute path, else the home folder
// joined with `fallback` (e.g. ".local/share"); none without a home.
std::optional<std::filesystem::path> xdg_dir(const EnvLookup& env, const char* variable,
                                             const char* fallback);

}  // namespace vellumark::app
