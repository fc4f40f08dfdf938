#include "desktop/platform/linux/gio_opener.h"

#include <gio/gio.h>

#include <string>

namespace vellumark::app {
namespace {

Result<void> launch(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "no application";
    if (error) g_error_free(error);
    return fail("could not open " + uri, Error(why));
  }
  return {};
}

}  // namespace

bool is_openable_url(std::string_view url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(c)));
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         lower.starts_with("mailto:") || lower.starts_with("tel:");
}

Result<void> GioOpener::open_url(std::string_view url) {
  if (!is_openable_url(url)) return fail("only web, mail and phone addresses are opened");
  return launch(std::string(url));
}

Result<void> GioOpener::open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string u(uri);
  g_free(uri);
  g_object_unref(file);
  return launch(u);
}

}  // namespace vellumark::app
