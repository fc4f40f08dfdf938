/*
 * Finds the user's folders through a lookup the caller passes in, so the same rules run on the
 * real environment or a made-up one; xdg_dir falls back on home_dir, which falls back on the user
 * database.
 */
#include "desktop/platform/linux/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vellumark::app {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto h = env("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // Success with a null `found` means the user has no entry. pw_dir points into `buf`, so the path
  // is built while that lives.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_dir(const EnvLookup& env, const char* variable,
                                             const char* fallback) {
  if (auto v = env(variable); v && !v->empty() && std::filesystem::path(*v).is_absolute())
    return std::filesystem::path(*v);
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace vellumark::app
