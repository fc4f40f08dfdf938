/*
 * Turns a page's theme choice or the desktop's color scheme into GTK's dark preference. The
 * portal's replies and change signals arrive as callbacks and go through one parser, and each
 * checks follows_desktop_ before touching GTK, so a theme fixed by a page wins over late news. A
 * null bus_ stands for no session bus and gives light.
 */
#include "desktop/platform/linux/desktop_theme.h"

#include <gtk/gtk.h>

#include <memory>
#include <string_view>

namespace vellumark::app {
namespace {

void prefer_dark(bool dark) {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// The settings portal's "color-scheme": 1 prefers dark, 0 (no preference) and 2 light.
bool portal_prefers_dark(GVariant* value) {
  GVariant* inner = value;
  // Replies can nest variants: Read wraps the number twice, ReadOne once. Each unwrapping returns
  // a new reference, so the ones in between are released here, while `value` stays the caller's.
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    if (inner != value) g_variant_unref(inner);
    inner = next;
  }
  const bool dark = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) &&
                    g_variant_get_uint32(inner) == 1;
  if (inner && inner != value) g_variant_unref(inner);
  return dark;
}

}  // namespace

DesktopTheme::~DesktopTheme() {
  // Unsubscribing needs the connection, so it comes before the reference is dropped.
  if (portal_signal_) g_dbus_connection_signal_unsubscribe(bus_, portal_signal_);
  if (bus_) g_object_unref(bus_);
}

void DesktopTheme::read_desktop_scheme(const char* method) {
  if (!bus_) {
    prefer_dark(false);
    return;
  }
  struct Ask {
    DesktopTheme* self;
    bool read_one;
  };
  g_dbus_connection_call(
      bus_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", method,
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
          const bool no_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
          g_error_free(error);
          // The retry passes "Read", which leaves read_one false, so there are at most two calls;
          // a second unknown method ends in light.
          if (ask->read_one && no_method) return ask->self->read_desktop_scheme("Read");
          // set() may have fixed a theme while the call was pending.
          if (ask->self->follows_desktop_) prefer_dark(false);
          return;
        }
        GVariant* value = g_variant_get_child_value(reply, 0);
        if (ask->self->follows_desktop_) prefer_dark(portal_prefers_dark(value));
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      new Ask{this, std::string_view(method) == "ReadOne"});
}

void DesktopTheme::start() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_) {
    // Subscribed before the first read, so a change made while that read is under way is still
    // heard.
    portal_signal_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
        "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer data) {
          auto* self = static_cast<DesktopTheme*>(data);
          const gchar* ns = nullptr;
          const gchar* key = nullptr;
          GVariant* value = nullptr;
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
          // The & borrows both strings from `parameters`; only `value` is a new reference to
          // release.
          g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
          if (std::string_view(key) == "color-scheme" && self->follows_desktop_)
            prefer_dark(portal_prefers_dark(value));
          g_variant_unref(value);
        },
        this, nullptr);
  }
  read_desktop_scheme();
}

Result<void> DesktopTheme::set(const Json& theme) {
  if (theme.is_null()) {
    follows_desktop_ = true;
    read_desktop_scheme();
    return {};
  }
  if (!theme.is_string() || (theme != "light" && theme != "dark"))
    return fail("a theme is \"light\", \"dark\" or null");
  // Reached only with a valid name, so a refused value leaves the theme as it was. From here on,
  // portal replies and signals no longer change it.
  follows_desktop_ = false;
  prefer_dark(theme == "dark");
  return {};
}

}  // namespace vellumark::app
