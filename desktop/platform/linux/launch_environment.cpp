/*
 * Remembers which variables were set for this program's own processes and strips them from the
 * environment given to other programs. A name is recorded only when set_for_own_processes sets it,
 * so a value the user already had is passed on.
 */
#include "desktop/platform/linux/launch_environment.h"

#include <gio/gio.h>

#include <mutex>

namespace vellumark::app {
namespace {

std::mutex own_mutex;
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

// Returns a copy, so callers loop over it without holding the lock.
std::vector<std::string> own() {
  std::lock_guard lock(own_mutex);
  return own_names();
}

}  // namespace

void set_for_own_processes(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  std::lock_guard lock(own_mutex);
  own_names().emplace_back(name);
}

GAppLaunchContext* user_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : own()) g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

std::vector<std::string> user_environment() {
  gchar** env = g_get_environ();
  // The call consumes the array and returns the one to use from then on.
  for (const std::string& name : own()) env = g_environ_unsetenv(env, name.c_str());
  std::vector<std::string> out;
  for (gchar** e = env; *e; ++e) out.emplace_back(*e);
  g_strfreev(env);
  return out;
}

}  // namespace vellumark::app
