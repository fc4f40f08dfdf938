// A keyboard for a headless GNOME session, through its compositor's remote-desktop
// interface on the session bus: a headless seat has none, and Wayland clients that need the
// keyboard's focus (wl-copy among them) do nothing without one. Prints "ready" once the
// keyboard exists; then each line read is a chord such as "Alt_L+space" (X keysym names),
// pressed in order and released in reverse, answered with "done" (or "failed"). The
// keyboard lives until the input ends.
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.gnome.Mutter.RemoteDesktop";

bool call(GDBusConnection* bus, const char* path, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kName, path,
                                                "org.gnome.Mutter.RemoteDesktop.Session", method,
                                                args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "%s: %s\n", method, error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool key(GDBusConnection* bus, const char* path, unsigned keysym, bool pressed) {
  return call(bus, path, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed));
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GVariant* made = g_dbus_connection_call_sync(
      bus, kName, "/org/gnome/Mutter/RemoteDesktop", kName, "CreateSession", nullptr,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (made == nullptr) {
    std::fprintf(stderr, "CreateSession: %s\n", error->message);
    return 1;
  }
  const gchar* path = nullptr;
  g_variant_get(made, "(&o)", &path);
  const std::string session(path);
  g_variant_unref(made);
  // The seat gets its keyboard with the first key.
  if (!call(bus, session.c_str(), "Start", nullptr) || !key(bus, session.c_str(), 0xffe1, true) ||
      !key(bus, session.c_str(), 0xffe1, false))
    return 1;
  std::cout << "ready" << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    std::vector<unsigned> keys;
    std::stringstream parts(line);
    bool ok = true;
    for (std::string name; std::getline(parts, name, '+');) {
      const KeySym sym = XStringToKeysym(name.c_str());
      if (sym == NoSymbol) ok = false;
      keys.push_back(static_cast<unsigned>(sym));
    }
    for (unsigned k : keys) ok = ok && key(bus, session.c_str(), k, true);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) ok = key(bus, session.c_str(), *k, false) && ok;
    std::cout << (ok ? "done" : "failed") << std::endl;
  }
  call(bus, session.c_str(), "Stop", nullptr);
  g_object_unref(bus);
  return 0;
}
