// The main window as a user meets it: the real GtkShell on a private X display and bus, set
// up by the application's own set-up hook, then driven by a second start of the real program,
// the tray's items and the shortcut. Every case asks the X server whether the main window is
// mapped, so a window the shell built but does not know of fails here.
#include "desktop/app/window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "child_process_test.h"
#include "core/testing/eventually.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"
#include "desktop/app/setup.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "desktop/platform/linux/x11_front_window.h"
#include "desktop/tray/tray.h"
#include "private_desktop_test.h"
#include "window_test_facilities_test.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// The top-level window of ours with the main window's title and width that is viewable.
// The window decorates itself, so the X window is wider by GTK's frame around the page (its
// resize edges, or its shadow where the screen composites).
// Xlib is not thread-safe per connection: the checking thread has its own.
std::optional<Window> mapped_main_window(Display* display) {
  const int width = app_config().main_window.width;
  constexpr int kLargestFrame = 2 * 64;
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> mapped;
  for (unsigned i = 0; i < count && !mapped; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    const bool ours = hint.res_name && std::string(hint.res_name) == kAppIdentifier;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    char* name = nullptr;
    if (!ours || !XFetchName(display, children[i], &name) || !name) continue;
    const bool titled = std::string(name) == app_config().main_window.title;
    XFree(name);
    XWindowAttributes attributes{};
    if (titled && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && attributes.width >= width &&
        attributes.width <= width + kLargestFrame)
      mapped = children[i];
  }
  if (children) XFree(children);
  return mapped;
}

bool main_window_mapped(Display* display) {
  return mapped_main_window(display).has_value();
}

// Waits for the main window to be mapped (or unmapped).
bool wait_mapped(Display* display, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + vellumark::testing::kGenerousDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (main_window_mapped(display) == wanted) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(MainWindow, ShowsAtStartOnASecondLaunchAndFromEveryTrayItemThatOpensIt) {
  PrivateDesktop session;

  const AppConfig& config = app_config();
  GtkShell shell(
      GtkShellConfig{config.identifier,
                     config.main_window,
                     config.content_security_policy,
                     [](std::string_view) -> std::optional<EmbeddedAsset> {
                       return EmbeddedAsset{"text/html", "<!doctype html><title>Vellumark</title>"};
                     },
                     {},
                     "vellumark"});

  WindowTestFacilities desktop(session.home.path() / "data");
  Facilities& platform = desktop.platform;
  AppParts parts;
  parts.start_threads = false;

  std::optional<AppHandle> app;
  std::thread driver;
  // What each step saw, in order; empty when it saw what it should.
  std::vector<std::string> problems;
  auto drive = [&] {
    Display* display = XOpenDisplay(session.xvfb.display().c_str());
    if (!display) {
      problems.push_back("the checking thread could not open the display");
      shell.exit(1);
      return;
    }
    auto expect = [&](bool mapped, const std::string& after) {
      if (!wait_mapped(display, mapped))
        problems.push_back("after " + after + " the main window is " +
                           (mapped ? "not mapped" : "still mapped"));
    };
    auto hide = [&] {
      hide_main_window(*app);
      expect(false, "hiding it");
    };

    expect(true, "a start without --background");
    if (!shell.emit_to(kMainWindow, "navigate", Json("search")))
      problems.push_back("emit_to(\"main\") failed");
    // With the main window in front, the frontmost window is known as ours: both names of
    // its WM_CLASS are the identifier, so our own copies are never recorded.
    if (auto window = mapped_main_window(display)) {
      const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", 0);
      XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&*window), 1);
      XSync(display, 0);
      X11FrontWindow front;
      auto seen = front.frontmost_window();
      if (!seen || seen->app_key != kAppIdentifier || seen->instance != kAppIdentifier)
        problems.push_back("the main window in front is not known as ours: " +
                           (seen ? seen->app_key + " / " + seen->instance : "none"));
    }
    hide();

    // A second start of the real program on the same bus hands over to this one.
    vellumark::testing::ChildProcess second({.arguments = {VELLUMARK_PROGRAM, "--anything"},
                                             .log = session.home.path() / "second.log"});
    if (second.wait_for_exit(30s) != 0)
      problems.push_back("the second start did not end well:\n" +
                         vellumark::testing::read_file(session.home.path() / "second.log"));
    expect(true, "a second launch");
    hide();

    for (const char* item : {"quick", "search", "today", "privacy", "delete"}) {
      on_tray_menu(*app, item);
      expect(true, std::string("the tray item \"") + item + "\"");
      hide();
    }
    {
      auto e = app->state->engine->lock();
      (void)e->store().kv_set("shortcut_opens", "window");
    }
    on_global_shortcut(*app);
    expect(true, "the shortcut in window mode");
    // A press hides the window only while it has the focus, which reaches a window a
    // moment after it is mapped.
    bool focused = false;
    for (auto end = std::chrono::steady_clock::now() + vellumark::testing::kGenerousDeadline;
         !focused && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
      focused = app->shell->window_focused(kMainWindow) == std::optional<bool>(true);
    if (!focused) problems.push_back("the window that the shortcut showed never got the focus");
    on_global_shortcut(*app);
    expect(false, "the shortcut pressed again");

    XCloseDisplay(display);
    on_tray_menu(*app, "quit");
  };

  const int status = shell.run(
      [&]() -> Result<void> {
        auto made = setup_app(shell, platform, parts);
        if (!made) return fail(made.error());
        app = *made;
        driver = std::thread(drive);
        return {};
      },
      [&](std::vector<std::string> args, std::string cwd) {
        if (app) on_second_launch(*app, args, cwd);
      },
      [&](const WindowEvent& event) {
        if (app) on_window_event(*app, event);
      },
      [] {});
  if (driver.joinable()) driver.join();
  EXPECT_EQ(status, 0);
  // The pages' storage and cache that WebKit keeps are the user's alone.
  for (const char* folder : {".local/share/app.vellumark.desktop", ".cache/app.vellumark.desktop"})
    EXPECT_EQ(fs::status(session.home.path() / folder).permissions(), fs::perms::owner_all)
        << folder;
  EXPECT_TRUE(app) << "set-up did not run";
  for (const auto& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace vellumark::app
