#include "desktop/platform/linux/gnome_previewer.h"

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace vellumark::app {
namespace {

constexpr const char* kName = "org.gnome.NautilusPreviewer";
constexpr const char* kPath = "/org/gnome/NautilusPreviewer";
constexpr const char* kInterface = "org.gnome.NautilusPreviewer2";
// The questions to the bus itself are answered by the bus daemon at once; the bound keeps a
// hung bus from holding the calling thread.
constexpr int kBusTimeoutMs = 2000;

// A call to the bus daemon; null on any failure.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kBusTimeoutMs, nullptr, nullptr);
}

// Whether the previewer runs on the bus or the bus knows how to start it.
bool previewer_reachable(GDBusConnection* bus) {
  if (GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kName), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) return true;
  }
  GVariant* names = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
  if (!names) return false;
  bool found = false;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(iter, "&s", &name)) found = std::string_view(name) == kName;
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text(uri);
  g_free(uri);
  g_object_unref(file);
  return text;
}

}  // namespace

Result<void> GnomePreviewer::preview(const std::filesystem::path& path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return fallback_.open_path(path);
  if (!previewer_reachable(bus)) {
    g_object_unref(bus);
    return fallback_.open_path(path);
  }
  const std::string uri = file_uri(std::filesystem::absolute(path));
  // Without a callback the call expects no reply: the previewer's trouble with the file is
  // its own, and nothing waits for the window to close. The bus starts the previewer when
  // it is not running.
  g_dbus_connection_call(bus, kName, kPath, kInterface, "ShowFile",
                         g_variant_new("(ssb)", uri.c_str(), "", FALSE), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // The message leaves now, even when the process ends right after.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return {};
}

}  // namespace vellumark::app
