// Pages in the real shell reach the real dispatcher: the real GtkShell on a private X
// display, set up by the application's own set-up hook on a real store, with test pages
// that call commands and built-ins and report what they got through a test command. A
// page gets a reply and a rejection; a refused built-in says "not allowed by ACL"; a
// window of another label is never answered; a reply that arrives after its page was
// reloaded does not settle the new page's call.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/testing/event_builders.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"
#include "desktop/app/setup.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/pictures/page_pictures.h"
#include "desktop/commands/table.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "private_desktop_test.h"
#include "window_test_facilities_test.h"

namespace vellumark::app {
namespace {

// The WebKit web processes among the descendants of `root`, however deep (a sandbox
// launcher may stand between).
std::size_t web_processes_below(pid_t root) {
  std::size_t found = 0;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;) {
        todo.push_back(child);
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (program.ends_with("WebKitWebProcess")) ++found;
      }
    }
  }
  return found;
}

using namespace std::chrono_literals;

// What the pages reported, and the two calls held until the test lets them answer.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Json> reports;
  std::vector<std::string> reporting_windows;
  int holds_arrived = 0;
  bool release_first = false;
  bool first_answered = false;
  bool release_second = false;

  template <class F>
  bool wait(F&& done, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, std::forward<F>(done));
  }
};

Probe& probe() {
  static Probe p;
  return p;
}

Result<void> t_report(const Call& call, std::string what, Json result) {
  std::lock_guard lock(probe().mutex);
  probe().reports[what] = std::move(result);
  probe().reporting_windows.emplace_back(call.window);
  probe().changed.notify_all();
  return {};
}

Result<std::string> t_hold(std::int64_t n) {
  std::unique_lock lock(probe().mutex);
  ++probe().holds_arrived;
  probe().changed.notify_all();
  bool& release = n == 1 ? probe().release_first : probe().release_second;
  probe().changed.wait_for(lock, 120s, [&] { return release; });
  return n == 1 ? "stale" : "fresh";
}

// The first call of each load is held; the first load's reply comes only after the second
// load made its own first call, which has the same number.
constexpr std::string_view kProbe = R"JS(
const v = window.__VELLUMARK__;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
if (location.search === '?again') {
  const r = await settle(v.invoke('t_hold', { n: 2 }));
  await v.invoke('t_report', { what: 'after_reload', result: r });
} else {
  v.invoke('t_hold', { n: 1 });
  const out = {};
  out.reply = await settle(v.invoke('bootstrap'));
  out.rejection = await settle(v.invoke('thread_detail', {}));
  out.unknown = await settle(v.invoke('no_such_command'));
  out.refused = await settle(v.builtin('clipboard-manager', 'read_text'));
  out.lacking = await settle(v.builtin('app', 'version'));
  out.maximized = await settle(v.window.current().isMaximized());
  out.windows = await settle(v.builtin('window', 'get_all_windows'));
  // Pictures by address: the page server's, for this page.
  const picture = (src) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
    img.onerror = () => resolve({ loaded: false });
    img.src = src;
  });
  out.thumb = await picture('/thumb/7');
  out.missing = await picture('/thumb/8');
  out.listed = await picture(LISTED);
  out.stranger = await picture(STRANGER);
  // The browser resolves "%2E%2E" before asking; an encoded slash reaches the server.
  out.dots = await picture(LISTED.replace('/My%20Trip/', '/My%20Trip/%2E%2E/My%20Trip/'));
  out.slash = await picture(LISTED.replace('/My%20Trip/', '/My%20Trip%2F'));
  try { window.__VELLUMARK__ = null; } catch (e) {}
  out.kept = window.__VELLUMARK__ === v;
  await v.invoke('t_report', { what: 'first', result: out });
  location.replace('index.html?again');
}
)JS";

constexpr std::string_view kOther = R"JS(
window.__VELLUMARK__.invoke('t_report', { what: 'other', result: null });
window.__VELLUMARK__.builtin('window', 'show', {});
new Image().src = '/thumb/7';
)JS";

// The addresses of a picture file the memory lists and of one beside it that it does not
// (set once the test's home is known), for the probe.
std::string g_listed_address;
std::string g_stranger_address;

std::optional<EmbeddedAsset> test_asset(std::string_view path) {
  if (path == "/index.html")
    return EmbeddedAsset{"text/html",
                         "<!doctype html><title>Vellumark</title>"
                         "<script type=\"module\" src=\"probe.js\"></script>"};
  if (path == "/other.html")
    return EmbeddedAsset{
        "text/html",
        "<!doctype html><title>other</title><script type=\"module\" src=\"other.js\"></script>"};
  if (path == "/probe.js")
    return EmbeddedAsset{"text/javascript", "const LISTED = '" + g_listed_address +
                                                "'; const STRANGER = '" + g_stranger_address +
                                                "';\n" + std::string(kProbe)};
  if (path == "/other.js") return EmbeddedAsset{"text/javascript", std::string(kOther)};
  if (path.ends_with(".html")) return EmbeddedAsset{"text/html", "<!doctype html>"};
  return std::nullopt;
}

TEST(PageCalls, ThroughTheRealShellToTheRealDispatcher) {
  PrivateDesktop session;
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  logger("vellumark_app::shell")->sinks().push_back(log);

  const AppConfig& config = app_config();
  GtkShell shell(GtkShellConfig{config.identifier,
                                config.main_window,
                                config.content_security_policy,
                                test_asset,
                                {},
                                "vellumark",
                                config.page_windows,
                                config.page_permissions});
  WindowTestFacilities desktop(session.home.path() / "data");
  Facilities& platform = desktop.platform;
  AppParts parts;
  parts.start_threads = false;

  // A picture the memory will list and one it will not, with spaces in their folder's name.
  const std::filesystem::path trip = session.home.path() / "My Trip";
  const std::string png =
      vellumark::testing::encode(vellumark::testing::quadrant_picture(64, 48), ".png");
  vellumark::testing::write_file(trip / "lake.png", png);
  vellumark::testing::write_file(trip / "other.png", png);
  auto address = [](const std::filesystem::path& p) {
    std::string out = "/lib-thumb";
    for (char c : p.string()) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  };
  g_listed_address = address(trip / "lake.png");
  g_stranger_address = address(trip / "other.png");

  CommandTable table = command_table();
  table.add(command("t_report", Mode::immediate, &t_report, {"what", "result"}));
  table.add(command("t_hold", Mode::background, &t_hold, {"n"}));
  TaskRuntime runtime;
  const Dispatcher dispatcher{std::make_shared<const CommandTable>(std::move(table)), &runtime};
  std::optional<AppHandle> app;
  shell.set_command_handler([&](PageCall call) {
    // The first load's held call notes when its reply has gone to the shell.
    if (call.name == "t_hold" &&
        parse_json(call.args).value_or(Json::object()).value("n", 0) == 1) {
      call.reply = [reply = std::move(call.reply)](PageReply r) {
        reply(std::move(r));
        std::lock_guard lock(probe().mutex);
        probe().first_answered = true;
        probe().changed.notify_all();
      };
    }
    answer_page_call(dispatcher, app ? *app : AppHandle{&shell, &platform, nullptr},
                     std::move(call));
  });
  PagePictures pictures([&] { return app; }, runtime);
  shell.set_made_assets(pictures.made_assets());

  std::vector<std::string> problems;
  std::size_t web_processes = 0;
  auto drive = [&] {
    Probe& p = probe();
    if (!p.wait([&] { return p.reports.contains("first") && p.holds_arrived == 2; }, 120s))
      problems.push_back("the main page did not report, or its second load did not call");
    {
      std::lock_guard lock(p.mutex);
      p.release_first = true;
      p.changed.notify_all();
    }
    // The stale reply goes to the page first (the shell hands replies to its main loop in
    // the order they come); then the new page's own.
    if (!p.wait([&] { return p.first_answered; }))
      problems.push_back("the first load's held call was not answered");
    {
      std::lock_guard lock(p.mutex);
      p.release_second = true;
      p.changed.notify_all();
    }
    if (!p.wait([&] { return p.reports.contains("after_reload"); }))
      problems.push_back("the reloaded page did not report");
    auto other_dropped = [&] {
      bool call = false, picture = false;
      for (const auto& line : log->last_formatted()) {
        call = call || line.find("dropped a call from a page of vellumark://app in window other") !=
                           std::string::npos;
        picture = picture || line.find("dropped a picture for a page of vellumark://app in "
                                       "window other") != std::string::npos;
      }
      return call && picture;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!other_dropped() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    if (!other_dropped())
      problems.push_back("no log lines for the other window's call and picture");
    // Every window's page runs in one web process.
    web_processes = web_processes_below(getpid());
    shell.exit(0);
  };
  std::thread driver;
  const int status = shell.run(
      [&]() -> Result<void> {
        auto made = setup_app(shell, platform, parts);
        if (!made) return fail(made.error());
        app = *made;
        // Event 7's stored thumbnail, and the listed picture's event.
        vellumark::testing::write_file(thumb_path(app->state->data_dir, 7),
                                       vellumark::testing::encode(
                                           vellumark::testing::quadrant_picture(32, 20), ".jpg"));
        {
          auto e = app->state->engine->lock();
          Event listed = vellumark::testing::file_event(
              vellumark::testing::at("2026-03-02T10:00:00Z"), EventType::opened,
              (trip / "lake.png").string());
          if (auto id = e->store().insert_event(listed); !id) return fail(id.error());
        }
        (void)shell.create_window(
            WindowSpec{.label = "other", .page = "other.html", .visible = true});
        driver = std::thread(drive);
        return {};
      },
      {}, {}, [] {});
  if (driver.joinable()) driver.join();
  EXPECT_TRUE(runtime.stop(5s));
  EXPECT_EQ(status, 0);
  for (const auto& problem : problems) ADD_FAILURE() << problem;

  Probe& p = probe();
  std::lock_guard lock(p.mutex);
  const Json first = p.reports["first"];
  EXPECT_EQ(first["reply"]["ok"], true) << first.dump();
  EXPECT_EQ(first["reply"]["value"]["version"], "2.4.2") << first.dump();
  EXPECT_EQ(first["rejection"]["ok"], false);
  EXPECT_TRUE(first["rejection"]["error"].get<std::string>().starts_with(
      "invalid args `id` for command `thread_detail`"))
      << first.dump();
  EXPECT_EQ(first["unknown"],
            (Json{{"ok", false}, {"error", "Command no_such_command not found"}}));
  EXPECT_EQ(first["refused"]["ok"], false);
  EXPECT_NE(first["refused"]["error"].get<std::string>().find("not allowed by ACL"),
            std::string::npos)
      << first.dump();
  EXPECT_EQ(first["lacking"],
            (Json{{"ok", false}, {"error", "app.version is not available here"}}));
  EXPECT_EQ(first["maximized"], (Json{{"ok", true}, {"value", false}}));
  EXPECT_EQ(first["windows"]["value"], (Json{"main", "other", "quick"}));
  EXPECT_EQ(first["kept"], true) << "the page could replace the interface";
  // The stored thumbnail and the listed picture load (a thumbnail is made to fit 720 × 720),
  // also when the page's address climbs and comes back (the browser resolves it first); a
  // missing one, one the memory does not list and one with an encoded slash do not.
  EXPECT_EQ(first["thumb"], (Json{{"loaded", true}, {"width", 32}})) << first.dump();
  EXPECT_EQ(first["missing"], (Json{{"loaded", false}}));
  EXPECT_EQ(first["listed"], (Json{{"loaded", true}, {"width", 720}})) << first.dump();
  EXPECT_EQ(first["dots"], first["listed"]);
  EXPECT_EQ(first["stranger"], (Json{{"loaded", false}}));
  EXPECT_EQ(first["slash"], (Json{{"loaded", false}}));
  EXPECT_EQ(p.reports["after_reload"], (Json{{"ok", true}, {"value", "fresh"}}))
      << "a reply for the page before the reload settled the new page's call";
  EXPECT_FALSE(p.reports.contains("other"));
  for (const auto& window : p.reporting_windows) EXPECT_EQ(window, "main");
  EXPECT_EQ(web_processes, 1u) << "the windows do not share one web process";
}

}  // namespace
}  // namespace vellumark::app
