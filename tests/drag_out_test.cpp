// Dragging a file out of the quick-search bar as the X server sees it: the real GtkShell on a
// private display, the bar's window with a page that starts drags through the page
// interface. While a drag lasts the page's picture hangs under the pointer; the page hears
// the drag's end once; a picture that is no small PNG, or a file that is not there, refuses
// the drag.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/base64.h"
#include "core/testing/eventually.h"
#include "desktop/app/config.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "desktop/quick/quick_window.h"
#include "private_desktop_test.h"

// Last: Xlib's macros would clash with the names above.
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

using namespace std::chrono_literals;

// The page's reports: each command name with its arguments, in the order they came.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> calls;

  void add(std::string name, Json args) {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(name), std::move(args));
    changed.notify_all();
  }
  int count(const std::string& name, const std::string& tag) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& [call, args] : calls)
      if (call == name && args.value("tag", "") == tag) ++n;
    return n;
  }
  std::optional<Json> wait(const std::string& name, const std::string& tag) {
    std::unique_lock lock(mutex);
    std::optional<Json> found;
    changed.wait_for(lock, vellumark::testing::kGenerousDeadline, [&] {
      for (const auto& [call, args] : calls)
        if (call == name && args.value("tag", "") == tag) found = args;
      return found.has_value();
    });
    return found;
  }
};

constexpr std::string_view kPage = R"JS(
const v = window.__VELLUMARK__;
await v.listen('t-drag', async (e) => {
  const { path, image, tag } = e.payload;
  try {
    await v.drag.startDrag({ item: [path], image }, (message) => v.invoke('t_ended', { tag, message }));
    await v.invoke('t_started', { tag });
  } catch (error) {
    await v.invoke('t_refused', { tag, error: String(error) });
  }
});
await v.invoke('t_ready', { tag: '' });
)JS";

std::optional<EmbeddedAsset> test_asset(std::string_view path) {
  if (path == "/drag.js") return EmbeddedAsset{"text/javascript", std::string(kPage)};
  if (path == "/quick.html")
    return EmbeddedAsset{"text/html",
                         "<!doctype html><script type=\"module\" src=\"drag.js\"></script>"};
  if (path.ends_with(".html")) return EmbeddedAsset{"text/html", "<!doctype html>"};
  return std::nullopt;
}

// A 64 × 64 picture of one colour, as a page's PNG address.
std::string solid_png_address(guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string address = "data:image/png;base64," + base64_encode(std::string_view(buffer, size));
  g_free(buffer);
  g_object_unref(pixbuf);
  return address;
}

// A viewable 64 × 64 window straight under the root whose middle is pure red: the drag's
// picture.
bool red_picture_shown(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width != 64 ||
        a.height != 64)
      continue;
    XImage* image = XGetImage(d, children[i], 32, 32, 1, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    shown = (pixel & image->red_mask) == image->red_mask && (pixel & image->green_mask) == 0 &&
            (pixel & image->blue_mask) == 0;
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return shown;
}

// Waits for the picture to show (or to go), nudging the pointer so the drag follows it.
bool wait_picture(Display* d, bool shown) {
  const auto deadline = std::chrono::steady_clock::now() + vellumark::testing::kGenerousDeadline;
  for (int step = 0; std::chrono::steady_clock::now() < deadline; ++step) {
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, 400 + step % 7, 300);
    XSync(d, 0);
    if (red_picture_shown(d) == shown) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(DragOut, ThePictureShowsWhileTheDragLastsAndItsEndIsToldOnce) {
  PrivateDesktop session;
  const std::filesystem::path file = session.home.path() / "Invoice 2041.pdf";
  std::ofstream(file) << "%PDF-1.4\n";

  const AppConfig& config = app_config();
  GtkShell shell(GtkShellConfig{config.identifier,
                                config.main_window,
                                config.content_security_policy,
                                test_asset,
                                {"--background"},
                                "vellumark",
                                config.page_windows,
                                config.page_permissions});
  Reports reports;
  shell.set_command_handler([&](PageCall call) {
    reports.add(call.name, parse_json(call.args).value_or(Json::object()));
    call.reply(PageReply{true, "null"});
  });

  const std::string red = solid_png_address(0xff0000ff);
  std::vector<std::string> problems;
  auto drive = [&] {
    Display* display = XOpenDisplay(session.xvfb.display().c_str());
    if (!display || !reports.wait("t_ready", "")) {
      problems.push_back("the bar's page did not start");
      if (display) XCloseDisplay(display);
      shell.exit(1);
      return;
    }
    auto drag = [&](const std::string& tag, const std::string& path, const std::string& image) {
      (void)shell.emit_to(kQuickWindow, "t-drag",
                          Json{{"path", path}, {"image", image}, {"tag", tag}});
    };
    auto escape = [&] {
      const std::string command = "DISPLAY=" + session.xvfb.display() + " xdotool key Escape";
      if (std::system(command.c_str()) != 0) problems.push_back("xdotool could not press Escape");
    };

    for (const std::string tag : {"first", "second"}) {
      drag(tag, file.string(), red);
      if (!reports.wait("t_started", tag)) problems.push_back(tag + ": the drag did not start");
      if (!wait_picture(display, true)) problems.push_back(tag + ": no red 64 × 64 picture");
      escape();
      auto ended = reports.wait("t_ended", tag);
      if (!ended) {
        problems.push_back(tag + ": the page was not told the drag ended");
      } else if ((*ended)["message"] != Json{{"event", "end"}}) {
        problems.push_back(tag + ": the end's message " + ended->dump());
      }
      if (!wait_picture(display, false)) problems.push_back(tag + ": the picture stayed");
    }

    // Bad pictures and a missing file: refused, with nothing left waiting.
    const std::string huge =
        "data:image/png;base64," +
        base64_encode(
            std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x10\0\0\0\x10\0\x08\x06\0\0\0", 29));
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> refused = {
        {"jpeg", {file.string(), "data:image/jpeg;base64,/9j/4AAQ"}},
        {"huge", {file.string(), huge}},
        {"broken",
         {file.string(), "data:image/png;base64," +
                             base64_encode(std::string(
                                 "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x08\0\0\0\x08", 24))}},
        {"missing", {(session.home.path() / "gone.pdf").string(), red}},
    };
    for (const auto& [tag, what] : refused) {
      drag(tag, what.first, what.second);
      auto r = reports.wait("t_refused", tag);
      if (!r) problems.push_back(tag + ": the drag was not refused");
      if (reports.count("t_started", tag)) problems.push_back(tag + ": a drag started");
    }
    // Every end was told once, the refused drags none. The drags' end (a signal on the main
    // loop, told to the page, which reports it) came before the refused drags' round trips
    // through the same loop and page: a second telling would have come before their refusals.
    for (const std::string tag : {"first", "second", "jpeg", "huge", "broken", "missing"}) {
      const int want = tag == "first" || tag == "second" ? 1 : 0;
      if (reports.count("t_ended", tag) != want)
        problems.push_back(tag + ": told of the end " +
                           std::to_string(reports.count("t_ended", tag)) + " times");
    }
    XCloseDisplay(display);
    shell.exit(0);
  };

  std::thread driver;
  const int status = shell.run(
      [&]() -> Result<void> {
        WindowSpec bar = quick_window_spec();
        bar.visible = true;
        if (auto made = shell.create_window(bar); !made) return fail(made.error());
        driver = std::thread(drive);
        return {};
      },
      {}, {}, [] {});
  if (driver.joinable()) driver.join();
  EXPECT_EQ(status, 0);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace vellumark::app
