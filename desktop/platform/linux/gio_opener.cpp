/*
 * Hands addresses, files and application entries to other programs through GIO, and asks the file
 * manager over the session bus to show a file. Addresses from callers must pass the scheme check
 * before anything starts, while paths are turned into file URIs here and skip it. Each launch
 * holds a launch context for the length of one call. GIO's errors are turned into a Result and
 * freed on the way.
 */
#include "desktop/platform/linux/gio_opener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string>

#include "desktop/platform/linux/installed_apps.h"
#include "desktop/platform/linux/launch_environment.h"

namespace vellumark::app {
namespace {

// Takes ownership of the error: the text is copied before the free, so the caller must not touch
// the pointer afterwards. A null error gives the fallback text.
std::string take_message(GError* error, const char* otherwise) {
  std::string why = error ? error->message : otherwise;
  if (error) g_error_free(error);
  return why;
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string u(uri);
  g_free(uri);
  g_object_unref(file);
  return u;
}

// Every program started from here runs for the user, in the user's environment.
struct UserLaunch {
  GAppLaunchContext* context = user_launch_context();
  UserLaunch() = default;
  // A copy would release the same context reference a second time.
  UserLaunch(const UserLaunch&) = delete;
  UserLaunch& operator=(const UserLaunch&) = delete;
  ~UserLaunch() { g_object_unref(context); }
};

Result<void> launch(const std::string& uri) {
  UserLaunch launch;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), launch.context, &error))
    return fail("could not open " + uri, Error(take_message(error, "no application")));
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

namespace {

// Why a file could not be opened, in words for the person who asked: the system's own
// message alone names neither the file nor the application.
std::string why_not_opened(const std::filesystem::path& path, const std::string& message) {
  const std::string name = "“" + path.filename().string() + "”";
  GFile* file = g_file_new_for_path(path.c_str());
  GAppInfo* handler = g_file_query_default_handler(file, nullptr, nullptr);
  g_object_unref(file);
  if (!handler) return "No application on this computer opens " + name + ".";
  // The display name belongs to the handler, so it is copied before the handler is released.
  const std::string app = g_app_info_get_display_name(handler);
  g_object_unref(handler);
  std::string why = name + " opens with " + app + ", which could not be started: " + message;
  if (!why.ends_with('.')) why += '.';
  return why;
}

}  // namespace

Result<void> GioOpener::open_path(const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  UserLaunch launch;
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), launch.context, &error)) return {};
  const std::string message = take_message(error, "no reason given");
  // The readable sentence becomes the message, and the system's own text is kept beneath it as the
  // cause.
  return fail(why_not_opened(path, message), Error(message));
}

Result<void> GioOpener::reveal_path(const std::filesystem::path& path) {
  const std::string uri = file_uri(std::filesystem::absolute(path));
  GError* error = nullptr;
  // The error is still null when the call below receives it, since a successful connection leaves
  // it unset. A failure of either step ends in the same fallback.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    // The "^as" format reads strings up to the closing null; the empty string after it fills the
    // second argument of ShowItems.
    const gchar* uris[] = {uri.c_str(), nullptr};
    // The file managers that implement this interface are started on demand by the bus.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error) g_error_free(error);
  // With no answer from a file manager within ten seconds, or an error, the containing folder is
  // opened instead: for /home/u/docs/a.pdf that is /home/u/docs. The file itself is then not
  // selected.
  return launch(file_uri(std::filesystem::absolute(path).parent_path()));
}

namespace {

// The entry of an application id ("firefox-esr", or with ".desktop"); null when none.
GDesktopAppInfo* find_application(std::string_view id) {
  std::string file(id);
  if (!file.ends_with(".desktop")) file += ".desktop";
  return g_desktop_app_info_new(file.c_str());
}

}  // namespace

bool GioOpener::has_application(std::string_view desktop_id) {
  GDesktopAppInfo* info = find_application(desktop_id);
  if (!info) return false;
  g_object_unref(info);
  return true;
}

Result<void> GioOpener::open_url_with(std::string_view url,
                                      const std::vector<std::string>& desktop_ids) {
  if (!is_openable_url(url)) return fail("only web, mail and phone addresses are opened");
  const std::string address(url);
  for (const auto& id : desktop_ids) {
    GDesktopAppInfo* info = find_application(id);
    // Only a missing entry moves on to the next id. The first installed one decides the outcome,
    // even when its launch fails.
    if (!info) continue;
    // A one-node list on the stack that borrows the text of the address, so both must outlive the
    // launch call; nothing here is freed as a list.
    GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
    UserLaunch launch;
    GError* error = nullptr;
    const bool ok = g_app_info_launch_uris(G_APP_INFO(info), &uris, launch.context, &error);
    g_object_unref(info);
    if (!ok)
      return fail("could not open " + address, Error(take_message(error, "no reason given")));
    return {};
  }
  std::string names;
  for (const auto& id : desktop_ids) names += (names.empty() ? "" : ", ") + id;
  return fail("none of these applications is installed: " + names);
}

Result<void> GioOpener::launch_entry(const std::filesystem::path& entry) {
  // Loads the entry by its path, so it need not lie in a folder where applications are looked up
  // by id.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return fail("not an application entry: " + entry.string());
  UserLaunch launch;
  GError* error = nullptr;
  const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, launch.context, &error);
  g_object_unref(info);
  if (!ok)
    return fail("could not start " + entry.filename().string(),
                Error(take_message(error, "no reason given")));
  return {};
}

std::optional<std::filesystem::path> GioOpener::application_entry(std::string_view wm_class) {
  // The same lookup that names the application in the memory finds what starts it.
  const std::vector<DesktopEntry> entries = desktop_entries(user_application_entry_folders());
  const DesktopEntry* entry = entry_for_class(entries, wm_class);
  if (!entry) return std::nullopt;
  // The entry points into the local list, so its path is copied out before the list goes.
  return entry->path;
}

}  // namespace vellumark::app
