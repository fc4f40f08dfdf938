// The real GtkShell's windows on a private X display and bus, as a page and the X server see
// them: the page's own title bar, the window-drag attribute, the theme (asked for, and the
// desktop's from a settings portal on the bus), focus, the pages' storage in its own folder,
// and pages that cannot leave the application. A small test page reports what it sees
// through the command channel; a second X connection watches the window.
#include "desktop/platform/linux/gtk_shell.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/base/json.h"
#include "core/testing/command.h"
#include "core/testing/eventually.h"
#include "core/testing/log_lines.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/platform/linux/shell_testing/shell_on_display.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellumark::testing::run_command;

constexpr const char* kPage =
    "<!doctype html><html><head><title>Vellumark</title></head>"
    "<body style=\"margin:0\"><div id=\"strip\" data-drag-region "
    "style=\"height:120px;background:#888\"><button id=\"inside\">x</button></div>"
    "<script src=\"test.js\"></script></body></html>";

// Reports what the page sees, and does what the test sends it as the event "do".
constexpr const char* kScript = R"JS(
const v = window.__VELLUMARK__;
const dark = matchMedia('(prefers-color-scheme: dark)');
const report = (what, more) => v.invoke('report', Object.assign({ what }, more));
dark.addEventListener('change', () => report('scheme', { dark: dark.matches }));
addEventListener('blur', () => report('focus', { focused: false }));
addEventListener('focus', () => report('focus', { focused: true }));
v.listen('do', (e) => {
  const d = e.payload;
  if ('theme' in d) v.window.current().setTheme(d.theme).then(() => report('theme set'), (x) => report('theme refused', { text: String(x) }));
  if (d.leave) location.href = d.leave;
  if (d.where) report('still here', { href: location.href });
}).then(() => {
  // After the built-in's own listener: the shell has its call before this report.
  document.addEventListener('mousedown', (e) => report('pressed', { button: e.button }));
  localStorage.setItem('vm-theme', 'dark');
  report('load', { width: innerWidth, height: innerHeight, dark: dark.matches });
});
)JS";

// What the page reported, in order; the test waits for the next one it wants.
class Reports {
 public:
  void add(Json r) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(r));
    changed_.notify_all();
  }
  // The first report not taken yet that `match` accepts, within `limit`; the reports before
  // it are passed over.
  std::optional<Json> wait(
      const std::function<bool(const Json&)>& match,
      std::chrono::milliseconds limit = vellumark::testing::kGenerousDeadline) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    changed_.wait_for(lock, limit, [&] {
      while (!seen_.empty()) {
        Json r = std::move(seen_.front());
        seen_.pop_front();
        if (match(r)) {
          found = std::move(r);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::optional<Json> wait_what(
      const std::string& what,
      std::chrono::milliseconds limit = vellumark::testing::kGenerousDeadline) {
    return wait([&](const Json& r) { return r.value("what", "") == what; }, limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> seen_;
};

// A settings portal on the bus with a desktop colour scheme that the test changes.
class Portal {
 public:
  explicit Portal(const std::string& address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          const gchar* ns = nullptr;
          const gchar* key = nullptr;
          g_variant_get(parameters, "(&s&s)", &ns, &key);
          auto* self = static_cast<Portal*>(data);
          if (std::string_view(ns) != "org.freedesktop.appearance" ||
              std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
          }
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(v)", g_variant_new_uint32(self->scheme_)));
        },
        nullptr,
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }
  ~Portal() { close(); }

  // The desktop changes its scheme (1 dark, 2 light); the portal says so.
  void set_scheme(std::uint32_t scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  // The portal goes away.
  void close() {
    if (!connection_) return;
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::atomic<std::uint32_t> scheme_{1};
};

// Our top-level window with that title.
std::optional<Window> find_window(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(d, children[i], &name) && name && title == name &&
        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};
Place place_of(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  Window child = 0;
  Place p{0, 0, a.width, a.height};
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
  return p;
}

// The decorations the window asks the window manager for (_MOTIF_WM_HINTS): none when it
// sets none.
std::optional<long> motif_decorations(Display* d, Window w) {
  const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", 0);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> out;
  if (XGetWindowProperty(d, w, hints, 0, 5, 0, AnyPropertyType, &type, &format, &items, &after,
                         &data) == 0 &&
      data && items >= 3) {
    const long* v = reinterpret_cast<const long*>(data);
    if (v[0] & 2) out = v[2];  // the decorations field is in use
  }
  if (data) XFree(data);
  return out;
}

// Waits for the window's request to be maximised, as a window manager would get it.
bool saw_maximise_request(Display* d, Window w, std::chrono::milliseconds limit) {
  const Atom state = XInternAtom(d, "_NET_WM_STATE", 0);
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", 0);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.window == w && e.xclient.message_type == state &&
          e.xclient.data.l[0] == 1 &&
          (static_cast<Atom>(e.xclient.data.l[1]) == vert ||
           static_cast<Atom>(e.xclient.data.l[2]) == vert))
        return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_command(argv);
}

TEST(GtkShellWindows, LookMoveThemeFocusAndStorageAsThePageAndTheServerSeeThem) {
  ASSERT_TRUE(vellumark::testing::have_program("xdotool"));
  vellumark::testing::Xvfb xvfb;
  vellumark::testing::DbusDaemon bus;
  vellumark::testing::TempDir home;
  testing::use_private_desktop(xvfb, bus, home.path());
  Portal portal(bus.address());  // the desktop prefers dark

  WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Vellumark";
  main.width = 900;
  main.height = 600;
  main.visible = true;
  main.center = false;
  main.page_title_bar = true;
  WindowSpec other = main;
  other.label = "other";
  other.title = "Other";
  other.page_title_bar = false;
  const fs::path web = home / "data" / "web";
  bool storage_prepared = false;
  PagePermissions permissions;
  for (const char* c : {"start_dragging", "internal_toggle_maximize", "set_theme"})
    permissions.allow("window", c, PermissionGrant{true, {"main", "other"}});
  for (const char* c : {"listen", "unlisten"})
    permissions.allow("event", c, PermissionGrant{true, {"main", "other"}});
  GtkShellConfig config{"app.vellumark.shelltest",
                        main,
                        "default-src 'self'; script-src 'self'; style-src 'unsafe-inline'",
                        [](std::string_view path) -> std::optional<EmbeddedAsset> {
                          if (path == "/index.html") return EmbeddedAsset{"text/html", kPage, ""};
                          if (path == "/test.js")
                            return EmbeddedAsset{"text/javascript", kScript, ""};
                          return std::nullopt;
                        },
                        {},
                        "shelltest",
                        {"main", "other"},
                        permissions};
  config.web_data_dir = web;
  config.before_storage = [&]() -> Result<void> {
    storage_prepared = true;
    return {};
  };
  vellumark::testing::LogLines shell_lines("vellumark_app::shell");  // before the shell logs
  GtkShell shell(std::move(config));
  Reports main_reports;
  Reports other_reports;
  shell.set_command_handler([&](PageCall call) {
    if (call.name == "report") {
      if (auto r = parse_json(call.args))
        (call.window == "main" ? main_reports : other_reports).add(*r);
    }
    call.reply(PageReply{true, "null"});
  });

  std::vector<std::string> problems;
  auto problem = [&](std::string p) { problems.push_back(std::move(p)); };
  auto drive = [&] {
    Display* d = XOpenDisplay(xvfb.display().c_str());
    auto loaded = main_reports.wait_what("load", 30s);
    if (!d || !loaded) {
      problem("the page did not load");
      if (d) XCloseDisplay(d);
      shell.exit(1);
      return;
    }
    auto w = find_window(d, "Vellumark");
    if (!w) {
      problem("no main window on the display");
      XCloseDisplay(d);
      shell.exit(1);
      return;
    }

    // The page's title bar: the window asks for no decorations of the window manager's, and
    // GTK draws no bar of its own: the page reaches as close to the window's top as to its
    // sides (where GTK keeps its resize edges, unseen where the screen composites).
    const Place at = place_of(d, *w);
    if (motif_decorations(d, *w) != 0) problem("the main window asks for decorations");
    const int side = at.width - (*loaded)["width"].get<int>();
    const int top = at.height - (*loaded)["height"].get<int>();
    if (side != top || side < 0 || side > 20)
      problem("the page is " + (*loaded)["width"].dump() + " × " + (*loaded)["height"].dump() +
              " in a window of " + std::to_string(at.width) + " × " + std::to_string(at.height));
    const int edge = side / 2;
    if ((*loaded)["dark"] != true) problem("at start the page does not follow the desktop's dark");

    // A press on the drag strip moves the window; on the button inside it, nothing moves.
    // (x, y) lie in the window. The page reports the press after the built-in has sent the
    // shell its call; the window follows the pointer until the button is up, then rests.
    auto press_and_move = [&](int x, int y, bool moves) {
      const Place from = place_of(d, *w);
      const int px = from.x + x, py = from.y + y;
      xdotool({"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"});
      if (!main_reports.wait_what("pressed")) problem("the page did not see the press");
      for (int step = 1; step <= 10; ++step)
        xdotool({"mousemove", std::to_string(px + 20 * step), std::to_string(py + 10 * step)});
      // Moved: until the window has followed the pointer. Not moved: until the page has seen
      // a press after the pointer's last motion, a click on the same button.
      if (moves) {
        vellumark::testing::eventually([&] {
          const Place at = place_of(d, *w);
          return at.x - from.x >= 150 && at.y - from.y >= 70;
        });
      }
      xdotool({"mouseup", "1"});
      if (!moves) {
        xdotool({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
        if (!main_reports.wait_what("pressed")) problem("the page did not see the click");
      }
      const Place to = place_of(d, *w);
      return std::pair{to.x - from.x, to.y - from.y};
    };
    if (auto [dx, dy] = press_and_move(edge + 300, edge + 60, true); dx < 150 || dy < 70)
      problem("a press on the drag strip moved the window by " + std::to_string(dx) + ", " +
              std::to_string(dy));
    if (auto [dx, dy] = press_and_move(edge + 4, edge + 4, false); dx != 0 || dy != 0)
      problem("a press on a button inside the drag strip moved the window");

    // A double press asks for maximising.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    const Place now = place_of(d, *w);
    xdotool({"mousemove", std::to_string(now.x + edge + 400), std::to_string(now.y + edge + 60),
             "click", "--repeat", "2", "--delay", "120", "1"});
    if (!saw_maximise_request(d, *w, vellumark::testing::kGenerousDeadline))
      problem("a double press did not ask to maximise");

    // The theme: asked for, then the desktop's (as it changes), then light without a portal.
    struct Step {
      const char* what;
      std::function<void()> act;
      bool dark;
    };
    const Step steps[] = {
        {"light asked for",
         [&] {
           shell.emit_to("main", "do", Json{{"theme", "light"}});
         },
         false},
        {"dark asked for",
         [&] {
           shell.emit_to("main", "do", Json{{"theme", "dark"}});
         },
         true},
        {"the desktop's while it is light",
         [&] {
           portal.set_scheme(2);
           shell.emit_to("main", "do", Json{{"theme", nullptr}});
         },
         false},
        {"the desktop turning dark", [&] { portal.set_scheme(1); }, true},
        // One step each: both asked for at once may be applied before the page's style is
        // next worked out, and then its scheme never changes.
        {"light asked for over the desktop's dark",
         [&] {
           shell.emit_to("main", "do", Json{{"theme", "light"}});
         },
         false},
        {"dark asked for again",
         [&] {
           shell.emit_to("main", "do", Json{{"theme", "dark"}});
         },
         true},
        {"the desktop's with no portal",
         [&] {
           portal.close();
           shell.emit_to("main", "do", Json{{"theme", nullptr}});
         },
         false},
    };
    for (const auto& step : steps) {
      step.act();
      auto seen = main_reports.wait(
          [&](const Json& r) { return r.value("what", "") == "scheme" && r["dark"] == step.dark; });
      if (!seen)
        problem(std::string("the page's scheme after ") + step.what + " is not " +
                (step.dark ? "dark" : "light"));
    }

    // Focus: the main window in front focuses the page, another window blurs it.
    (void)shell.create_window(other);
    if (!other_reports.wait_what("load", 30s)) problem("the other window did not load");
    auto focused = [&](bool wanted) {
      return main_reports.wait([wanted](const Json& r) {
        return r.value("what", "") == "focus" && r["focused"] == wanted;
      });
    };
    shell.focus_window("other");
    shell.focus_window("main");
    if (!focused(true)) problem("the page did not get the focus with its window");
    if (!shell.has_focus()) problem("the shell does not know that its window has the focus");
    shell.focus_window("other");
    if (!focused(false)) problem("the page kept the focus behind another window");

    // Leaving the application's pages is refused: once the shell has said so, the page is
    // asked where it is.
    auto refusals = [&] {
      std::size_t n = 0;
      for (const std::string& line : shell_lines.lines())
        n += line.starts_with("refused a page's way to");
      return n;
    };
    for (const char* away : {"https://example.com/", "vellumark://elsewhere/index.html"}) {
      const std::size_t before = refusals();
      shell.emit_to("main", "do", Json{{"leave", away}});
      if (!vellumark::testing::eventually([&] { return refusals() > before; }))
        problem(std::string("the shell did not refuse the way to ") + away);
      shell.emit_to("main", "do", Json{{"where", true}});
      auto still = main_reports.wait_what("still here");
      if (!still || (*still)["href"] != "vellumark://app/index.html")
        problem(std::string("the page left for ") + away);
    }
    XCloseDisplay(d);
    shell.exit(0);
  };

  EXPECT_EQ(testing::run_with_driver(shell, drive), 0);
  for (const auto& p : problems) ADD_FAILURE() << p;

  // The pages' storage is in its own private folder, made once its preparation ran.
  EXPECT_TRUE(storage_prepared);
  EXPECT_EQ(fs::status(web).permissions(), fs::perms::owner_all);
  bool stored = false;
  for (const auto& entry : fs::recursive_directory_iterator(web))
    stored = stored || entry.is_regular_file();
  EXPECT_TRUE(stored) << "nothing of the page's local storage under " << web;
  EXPECT_FALSE(fs::exists(home / ".local/share/app.vellumark.shelltest"));
}

}  // namespace
}  // namespace vellumark::app
