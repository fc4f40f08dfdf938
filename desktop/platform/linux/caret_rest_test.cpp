// The caret of a focused field in a real GtkShell window, as the X server shows it: it blinks
// after a key, rests (drawn and unchanging) once the desktop's blink timeout has passed with
// no input, and blinks again at the next key. The desktop here is GTK's settings file with a
// timeout of four seconds.
#include "desktop/platform/linux/caret_rest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "core/base/json.h"
#include "core/testing/command.h"
#include "core/testing/eventually.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "desktop/platform/linux/shell_testing/shell_on_display.h"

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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty field on white with a black caret and nothing else dark: no border, no focus ring,
// no placeholder. The page focuses it and says where it is.
constexpr const char* kPage =
    "<!doctype html><html><head><title>Caret</title></head>"
    "<body style=\"margin:0;background:#fff\"><input id=\"field\" style=\"position:absolute;"
    "left:40px;top:40px;width:300px;height:40px;font-size:28px;border:0;outline:none;"
    "background:#fff;color:#000;caret-color:#000\"><script src=\"test.js\"></script></body>"
    "</html>";
constexpr const char* kScript = R"JS(
const field = document.getElementById('field');
field.focus();
const r = field.getBoundingClientRect();
window.__VELLUMARK__.invoke('report', { left: r.left, top: r.top, width: r.width, height: r.height });
)JS";

constexpr int kTimeoutSeconds = 4;

struct Field {
  int left = 0, top = 0, width = 0, height = 0;
};

// How often the field showed a caret and how often none, sampled every 50 ms for `span`.
struct Seen {
  int with_caret = 0;
  int without = 0;
};
// Samples the field for `span`; `enough` ends the watch early once it holds.
Seen watch(Display* d, const Field& f, std::chrono::milliseconds span,
           bool (*enough)(const Seen&) = nullptr) {
  Seen seen;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end && !(enough && enough(seen))) {
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), f.left, f.top, f.width, f.height, AllPlanes, ZPixmap);
    int dark = 0;
    for (int y = 0; image && y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 100) ++dark;
      }
    if (image) XDestroyImage(image);
    ++(dark > 0 ? seen.with_caret : seen.without);
    std::this_thread::sleep_for(50ms);
  }
  return seen;
}

TEST(CaretRest, AFocusedFieldsCaretBlinksThenRestsDrawnUntilTheNextKey) {
  ASSERT_TRUE(vellumark::testing::have_program("xdotool"));
  vellumark::testing::Xvfb xvfb;
  vellumark::testing::DbusDaemon bus;
  vellumark::testing::TempDir home;
  fs::create_directories(home / ".config/gtk-3.0");
  std::ofstream(home / ".config/gtk-3.0/settings.ini")
      << "[Settings]\ngtk-cursor-blink-timeout=" << kTimeoutSeconds << "\n";
  testing::use_private_desktop(xvfb, bus, home.path());

  WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Caret";
  main.width = 400;
  main.height = 200;
  main.visible = true;
  main.center = false;
  GtkShellConfig config{"app.vellumark.carettest",
                        main,
                        "default-src 'self'; script-src 'self'; style-src 'unsafe-inline'",
                        [](std::string_view path) -> std::optional<EmbeddedAsset> {
                          if (path == "/index.html") return EmbeddedAsset{"text/html", kPage, ""};
                          if (path == "/test.js")
                            return EmbeddedAsset{"text/javascript", kScript, ""};
                          return std::nullopt;
                        },
                        {},
                        "carettest",
                        {"main"},
                        {}};
  GtkShell shell(std::move(config));
  std::promise<Json> placed;
  shell.set_command_handler([&](PageCall call) {
    if (call.name == "report")
      if (auto r = parse_json(call.args)) placed.set_value(*r);
    call.reply(PageReply{true, "null"});
  });

  std::vector<std::string> problems;
  auto drive = [&] {
    auto report = placed.get_future();
    Display* d = XOpenDisplay(xvfb.display().c_str());
    if (!d || report.wait_for(30s) != std::future_status::ready) {
      problems.push_back("the page did not load");
      if (d) XCloseDisplay(d);
      shell.exit(1);
      return;
    }
    // The window sits at the screen's corner (no window manager), the field where the page
    // says; its left part holds the caret.
    const Json r = report.get();
    const Field field{r["left"].get<int>(), r["top"].get<int>() + 4, 40,
                      r["height"].get<int>() - 8};
    shell.focus_window("main");
    for (int round = 1; round <= 2; ++round) {
      const std::string when = " (round " + std::to_string(round) + ")";
      vellumark::testing::run_command({"xdotool", "key", "Right"});
      // Blinking: both seen before the timeout.
      const Seen blinking = watch(d, field, std::chrono::seconds(kTimeoutSeconds) - 500ms,
                                  [](const Seen& s) { return s.with_caret > 0 && s.without > 0; });
      if (blinking.with_caret == 0 || blinking.without == 0)
        problems.push_back("after a key the caret did not blink" + when + ": " +
                           std::to_string(blinking.with_caret) + " samples with it, " +
                           std::to_string(blinking.without) + " without");
      // At rest once the timeout has passed: drawn through longer than a blink takes, then
      // watched again.
      vellumark::testing::eventually(
          [&] {
            const Seen s = watch(d, field, 1500ms);
            return s.with_caret > 0 && s.without == 0;
          },
          std::chrono::seconds(kTimeoutSeconds) + vellumark::testing::kGenerousDeadline);
      const Seen resting = watch(d, field, 2000ms);
      if (resting.with_caret == 0 || resting.without != 0)
        problems.push_back("after the timeout the caret is not drawn at rest" + when + ": " +
                           std::to_string(resting.with_caret) + " samples with it, " +
                           std::to_string(resting.without) + " without");
    }
    XCloseDisplay(d);
    shell.exit(0);
  };

  EXPECT_EQ(testing::run_with_driver(shell, drive), 0);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace vellumark::app
