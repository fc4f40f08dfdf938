// The quick-search bar as the X server sees it: the real GtkShell on a private display, set
// up by the application's own set-up hook, shown and hidden as the shortcut does, and the
// shell's pointer, monitors, focus and clipboard asked from another thread, as commands ask
// (the clipboard also while the main loop is too busy to answer).
#include "desktop/quick/quick_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/testing/command.h"
#include "core/testing/eventually.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"
#include "desktop/app/setup.h"
#include "desktop/app/window.h"
#include "desktop/commands/quick/quick_window_commands.h"
#include "desktop/platform/linux/gtk_shell.h"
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
using vellumark::testing::run_command;

struct Seen {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::string> states;  // the atoms of _NET_WM_STATE, by name
  bool decorated = true;            // _MOTIF_WM_HINTS asks for no decorations when false
};

std::vector<std::string> atom_list(Display* d, Window w, const char* property) {
  std::vector<std::string> names;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, 0), 0, 64, 0, XA_ATOM, &type, &format,
                         &count, &after, &data) == 0 &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(d, atoms[i]);
      names.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

bool motif_decorated(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", 0);
  bool decorated = true;
  if (XGetWindowProperty(d, w, hints, 0, 5, 0, hints, &type, &format, &count, &after, &data) == 0 &&
      data) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    // flags bit 1: the decorations field counts; decorations 0: none.
    if (count >= 3 && (v[0] & 2) != 0) decorated = v[2] != 0;
    XFree(data);
  }
  return decorated;
}

// Our viewable top-level window of that title, as the server has it.
std::optional<Seen> find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Seen> seen;
  for (unsigned i = 0; i < count && !seen; ++i) {
    char* name = nullptr;
    if (!XFetchName(display, children[i], &name) || !name) continue;
    const bool titled = title == name;
    XFree(name);
    XWindowAttributes a{};
    if (!titled || !XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
      continue;
    seen = Seen{children[i],
                a.x,
                a.y,
                a.width,
                a.height,
                atom_list(display, children[i], "_NET_WM_STATE"),
                motif_decorated(display, children[i])};
  }
  if (children) XFree(children);
  return seen;
}

// Waits up to ten seconds for the window to be viewable (and `ready` to hold of it), or gone.
std::optional<Seen> wait_for(Display* display, const std::string& title, bool viewable,
                             const std::function<bool(const Seen&)>& ready = {}) {
  const auto deadline = std::chrono::steady_clock::now() + vellumark::testing::kGenerousDeadline;
  std::optional<Seen> seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = find_window(display, title);
    if (viewable && seen && (!ready || ready(*seen))) return seen;
    if (!viewable && !seen) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
  return seen;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(QuickWindow, TheBarIsAFramelessPinnedStickyStripCentredUnderThePointer) {
  ASSERT_TRUE(vellumark::testing::have_program("xclip"));
  PrivateDesktop session;

  const AppConfig& config = app_config();
  GtkShell shell(GtkShellConfig{config.identifier,
                                config.main_window,
                                config.content_security_policy,
                                [](std::string_view) -> std::optional<EmbeddedAsset> {
                                  return EmbeddedAsset{"text/html", "<!doctype html><p>bar"};
                                },
                                {"--background"},
                                "vellumark"});
  WindowTestFacilities desktop(session.home.path() / "data");
  Facilities& platform = desktop.platform;
  platform.clipboard = &shell;
  AppParts parts;
  parts.start_threads = false;

  std::optional<AppHandle> app;
  std::thread driver;
  std::vector<std::string> problems;
  const std::string title = quick_window_spec().title;
  auto drive = [&] {
    Display* display = XOpenDisplay(session.xvfb.display().c_str());
    if (!display) {
      problems.push_back("the checking thread could not open the display");
      shell.exit(1);
      return;
    }
    {
      auto e = app->state->engine->lock();
      (void)e->store().kv_set("consent_given_at", "2026-03-07T14:20:00Z");
      (void)e->store().kv_set("onboarding_done", "1");
    }
    // The pointer over the screen's lower right: still the one monitor.
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 900, 700);
    XSync(display, 0);
    if (shell.pointer_position() != ScreenPoint{900, 700}) problems.push_back("pointer position");
    const auto monitors = shell.monitors();
    if (!monitors || monitors->size() != 1 || monitors->front() != Monitor{0, 0, 1024, 768, 1.0})
      problems.push_back("the monitors of a 1024 × 768 screen");

    on_global_shortcut(*app);
    auto bar = wait_for(display, title, true, [](const Seen& s) { return s.height == 72; });
    if (!bar) {
      problems.push_back("the shortcut did not show the bar");
    } else {
      EXPECT_EQ(std::make_pair(bar->width, bar->height), std::make_pair(760, 72));
      EXPECT_EQ(std::make_pair(bar->x, bar->y), std::make_pair((1024 - 760) / 2, 153));
      EXPECT_FALSE(bar->decorated);
      EXPECT_TRUE(has(bar->states, "_NET_WM_STATE_ABOVE")) << bar->states.size();
      EXPECT_TRUE(has(bar->states, "_NET_WM_STATE_STICKY"));
      EXPECT_TRUE(has(bar->states, "_NET_WM_STATE_SKIP_TASKBAR"));
      EXPECT_TRUE(has(bar->states, "_NET_WM_STATE_SKIP_PAGER"));
    }
    if (!shell.window_focused(kQuickWindow).has_value())
      problems.push_back("the bar's focus could not be asked");

    // The page asks for more height than the bar may take.
    (void)quick_resize(*app, 5000);
    if (!wait_for(display, title, true, [](const Seen& s) { return s.height == 600; }))
      problems.push_back("the bar did not grow to 600 pixels");
    shell.set_window_size(kQuickWindow, kQuickWidth, kQuickMinHeight);
    if (!wait_for(display, title, true, [](const Seen& s) { return s.height == 72; }))
      problems.push_back("the bar did not shrink back to 72 pixels");

    // The clipboard from a thread that is not the main one, as the commands use it, and as
    // another program on the display reads it.
    const std::string copied = "quick \xC3\xA9 test";
    auto xclip = [] { return run_command({"xclip", "-o", "-selection", "clipboard"}).output; };
    if (!shell.write_text(copied)) problems.push_back("writing the clipboard");
    if (shell.read_text() != copied) problems.push_back("reading the clipboard");
    if (xclip() != copied) problems.push_back("another program does not read what was copied");

    // A write while the main loop is kept busy until the writer has given up, however long
    // its deadline: it answers its failure, and that answer stays true once the loop is free
    // again, when the write it gave up on must not be made after all.
    auto gave_up = std::make_shared<std::promise<void>>();
    shell.run_on_main([until = gave_up->get_future().share()] { until.wait_for(60s); });
    const auto late = shell.write_text("late");
    gave_up->set_value();
    if (late)
      problems.push_back("a write that the busy main loop never made answered success");
    else if (late.error().message != "The clipboard could not be written.")
      problems.push_back("the late write answered: " + late.error().message);
    auto caught_up = std::make_shared<std::promise<void>>();
    auto loop_free = caught_up->get_future();
    shell.run_on_main([caught_up] { caught_up->set_value(); });  // after what was posted before
    if (loop_free.wait_for(30s) != std::future_status::ready)
      problems.push_back("the main loop did not come free");
    if (const auto now = xclip(); now != copied)
      problems.push_back(
          "the write answered as failed was made afterwards: the clipboard holds \"" + now + "\"");
    if (!shell.write_text("after") || xclip() != "after")
      problems.push_back("a write with the loop free again was not made");

    on_global_shortcut(*app);
    if (wait_for(display, title, false)) problems.push_back("a second press did not hide the bar");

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
      [](std::vector<std::string>, std::string) {},
      [&](const WindowEvent& event) {
        if (app) on_window_event(*app, event);
      },
      [] {});
  if (driver.joinable()) driver.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(app) << "set-up did not run";
  for (const auto& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace vellumark::app
