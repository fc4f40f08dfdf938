// Private windows of the real browsers, on a display of the test's own with a window manager:
// Debian's Chromium (an incognito window, opened with `chromium --incognito` as from a
// terminal) and Firefox ESR (a private window), each running the extension, which tells the
// application's side of the bridge which of its own windows has the focus. The frontmost
// window is read from the X server, copies from the X clipboard, and the collectors' own
// passes record into the store. A marker in the private page's title and in a copy made
// there is found nowhere in the store afterwards, and a screenshot of the screen while it is
// in front is not kept; the same steps in a normal window are recorded, so everything that
// would have recorded them ran. A normal Chromium window in which an address is typed and
// opened stays a normal one: a copy made there is recorded.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/base/sqlite.h"
#include "core/store/event_listings.h"
#include "core/testing/xvfb.h"
#include "desktop/app/ingest_worker.h"
#include "desktop/bridge/bridge_fixtures_test.h"
#include "desktop/bridge/native_hosts.h"
#include "desktop/collectors/clipboard.h"
#include "desktop/collectors/files.h"
#include "desktop/collectors/presence.h"
#include "desktop/platform/linux/file_marks.h"
#include "desktop/platform/linux/inotify_watcher.h"
#include "desktop/platform/linux/system_clock.h"
#include "desktop/platform/linux/x11_front_window.h"
#include "desktop/platform/linux/x11_pasteboard.h"
#include "tests/chromium_session_test.h"
#include "tests/firefox_session_test.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppBridge;
using testing::ChildProcess;
using testing::TempDir;
using testing::TestSite;
using app::make_channel;
using app::Receiver;
using app::Sender;

// Lower-case letters only, so that the search index keeps it as one word.
constexpr std::string_view kMarker = "qzvprivatemark";

std::string site_page(const std::string& host, const std::string& path) {
  if (path != "/") return "";
  if (host == "secret.test") {
    return "<!doctype html><title>" + std::string(kMarker) + " account</title><p>" +
           std::string(kMarker) + " words for this window only</p>";
  }
  return "<!doctype html><title>Normal page</title><p>Plain words from the normal page</p>";
}

// What a command prints (the display is the one in DISPLAY).
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if (done()) return true;
  }
  return done();
}

// The X window the display has in front, by its id.
std::string active_window() {
  std::string id = output_of("xdotool getactivewindow");
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return id;
}

// Brings the X window `window` (an id) to the front, as a person clicking it does, until
// `shown` says the program saw it there. On a loaded display an activation has gone unheeded
// (the window before stayed in front for a whole minute), so it is asked again, the last
// time by raising and focusing the window directly; a program that never sees the window
// fails all the same. The window is named by its id, not searched for by its title: a
// browser also has windows that are never shown, and a title can match one of them.
bool bring_to_front(const std::string& window, const std::function<bool()>& shown) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    output_of(attempt < 2 ? "xdotool windowactivate --sync " + window
                          : "xdotool windowraise " + window + " windowfocus --sync " + window);
    if (eventually(shown, 20s)) return true;
  }
  return false;
}

// The first shown window whose title holds `title`, by its id.
std::string window_titled(const std::string& title) {
  std::string ids = output_of("xdotool search --onlyvisible --name '" + title + "'");
  return ids.substr(0, ids.find('\n'));
}

// What the display shows, for a failure's message: the window in front and the one wanted.
std::string windows_told(const std::string& wanted) {
  return "; the X server has in front: " + output_of("xdotool getactivewindow getwindowname") +
         "; the window wanted (" + wanted + "): " + output_of("xdotool getwindowname " + wanted);
}

// Runs GTK's main loop on this thread (the clipboard is read there) until `work`, on a
// thread of its own, has ended.
void while_main_loop_runs(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Every column of every table of the store whose text holds `needle`, as "table.column".
std::vector<std::string> places_holding(app::SharedEngine& engine, std::string_view needle) {
  std::vector<std::string> found;
  auto e = engine->lock();
  Connection& conn = e->store().conn();
  std::vector<std::string> tables;
  if (auto list = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    while (list->step().value_or(false)) tables.push_back(list->text(0));
  }
  for (const std::string& table : tables) {
    auto rows = conn.prepare("SELECT * FROM \"" + table + "\"");
    if (!rows) continue;  // a virtual table of a module this connection has not loaded
    while (rows->step().value_or(false)) {
      for (int i = 0; i < rows->column_count(); ++i) {
        if (rows->is_null(i)) continue;
        std::string text = rows->text(i);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (text.find(needle) == std::string::npos) continue;
        found.push_back(table + "." + sqlite3_column_name(rows->handle(), i));
      }
    }
  }
  return found;
}

std::vector<Event> stored_events(app::SharedEngine& engine) {
  auto events = recent_events(engine->lock()->store(), EventFilter{}, 1000, std::nullopt);
  return events ? std::move(*events) : std::vector<Event>{};
}

// The application's collectors as the program runs them, on the real display: presence on a
// thread of its own (a pass every 200 ms rather than every second), the clipboard a pass at
// a time when the test says, the files collector on `screenshots` through inotify, and
// vm-ingest recording what they send.
class Collectors {
 public:
  Collectors(app::SharedEngine engine, std::shared_ptr<app::BrowserSeen> seen,
             const fs::path& folder, const fs::path& screenshots)
      : engine_(std::move(engine)), seen_(std::move(seen)), pasteboard_(post_to_main) {
    auto [tx, rx] = make_channel<Event>();
    tx_.emplace(std::move(tx));
    rx_ = std::move(rx);
    auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
    jobs_tx_ = std::move(jobs_tx);
    jobs_rx_ = std::move(jobs_rx);
    clipboard_config_.folder = folder / "clipboard";
    fs::create_directories(clipboard_config_.folder);
    clipboard_config_.engine = engine_;
    clipboard_config_.keep_text = true;
    clipboard_config_.browser_seen = seen_;
    ingest_ = std::thread([this] { app::ingest_loop(rx_, engine_, jobs_tx_, clock_); });
    platform_.clock = &clock_;
    platform_.file_watchers = &watchers_;
    platform_.file_marks = &marks_;
    platform_.front_window = &files_front_;
    app::FilesConfig files;
    files.screenshot_dirs = {screenshots};
    files.browser_seen = seen_;
    fs::create_directories(screenshots);
    auto started = app::FilesCollector(files, platform_).start(*tx_, files_stop_);
    if (started) files_threads_ = std::move(*started);
    presence_ = std::thread([this, tx = *tx_] {
      app::PresenceState state = app::PresenceState::at_start(clock_.now_utc());
      const app::PresenceSources sources{&clock_, nullptr, nullptr, &presence_front_};
      while (!stopping_) {
        app::presence_tick(state, sources, *seen_, tx);
        ++ticks_;
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  ~Collectors() { stop(); }

  void stop() {
    stopping_ = true;
    files_stop_->store(true);
    for (std::thread& t : files_threads_) t.join();
    files_threads_.clear();
    if (presence_.joinable()) presence_.join();
    tx_.reset();
    if (ingest_.joinable()) ingest_.join();
  }

  // Waits until presence has looked at the screen `n` more times.
  bool ticks_pass(int n) {
    const int until = ticks_ + n;
    return eventually([&] { return ticks_ >= until; });
  }

  // The frontmost window's title as the X server names it now.
  std::string front_title() {
    auto front = front_.frontmost_window();
    return front ? front->window_title.value_or("") : "";
  }

  std::int64_t clipboard_change() { return pasteboard_.change_count(); }
  std::string clipboard_text() { return pasteboard_.text().value_or(""); }

  // One pass of the clipboard collector.
  void clipboard_pass() {
    app::clipboard_pass(clipboard_state_, clipboard_config_,
                        app::ClipboardSources{&clock_, &pasteboard_, &presence_front_}, *tx_);
  }

  bool files_started() const { return !files_threads_.empty(); }

 private:
  app::SharedEngine engine_;
  std::shared_ptr<app::BrowserSeen> seen_;
  app::SystemClock clock_;
  app::X11FrontWindow front_;
  app::X11FrontWindow presence_front_;
  app::X11FrontWindow files_front_;
  app::InotifyWatchers watchers_;
  app::XattrFileMarks marks_;
  app::Facilities platform_;
  app::StopFlag files_stop_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> files_threads_;
  app::X11Pasteboard pasteboard_;
  app::ClipboardConfig clipboard_config_;
  app::ClipboardState clipboard_state_;
  std::optional<Sender<Event>> tx_;
  Receiver<Event> rx_;
  Sender<EnrichJob> jobs_tx_;
  Receiver<EnrichJob> jobs_rx_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> ticks_{0};
  std::thread ingest_;
  std::thread presence_;
};

// The display for every test here, with openbox, which keeps _NET_ACTIVE_WINDOW and gives
// new windows the focus; GTK (the clipboard's reader) is started on it once.
class PrivateWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testing::Xvfb();
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    wm_home_ = new TempDir();
    wm_ = new ChildProcess(ChildProcess::Options{
        {"/usr/bin/openbox"}, {{"HOME", wm_home_->path().string()}}, {}, false,
        wm_home_->path() / "openbox.log"});
    ready_ = eventually([] {
      return output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
             std::string::npos;
    }) && gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete wm_;
    delete wm_home_;
    delete xvfb_;
  }

  // The steps a person takes with a browser that shows `normal_title` in its normal window:
  // a private window (`open_private`) comes to the front, text is copied there and a
  // screenshot taken; then the normal window again, and text copied there. `browser` is the
  // extension's name for the browser, `app_key` the window class the X server gives it.
  void private_then_normal(Collectors& collectors, app::BrowserSeen& seen,
                           const std::string& browser, const std::string& app_key,
                           const std::function<bool()>& open_private, const fs::path& home,
                           app::SharedEngine& engine, const std::function<std::string()>& log) {
    auto in_front = [&](std::string_view part) {
      return collectors.front_title().find(part) != std::string::npos;
    };
    auto own_window = [&](bool own) { return seen.own_window_in_front(browser) == own; };
    auto recorded = [&](const std::function<bool(const Event&)>& which) {
      return eventually([&] {
        auto events = stored_events(engine);
        return std::any_of(events.begin(), events.end(), which);
      });
    };

    // The normal window in front, which the extension knows as its own: the switch to it is
    // recorded (its title left out, as the extension records the page itself).
    ASSERT_TRUE(eventually([&] { return in_front("Normal page") && own_window(true); }))
        << collectors.front_title() << log();
    const std::string normal_window = active_window();
    ASSERT_TRUE(recorded([&](const Event& e) {
      return e.source_type == SourceType::application && e.application_key == app_key;
    })) << "no switch to the browser was recorded";

    // The private window comes to the front; the extension does not see it.
    ASSERT_TRUE(open_private()) << log();
    if (!eventually([&] { return in_front(kMarker); }, 20s)) {
      output_of("xdotool search --name " + std::string(kMarker) + " windowactivate --sync");
    }
    ASSERT_TRUE(eventually([&] { return in_front(kMarker); })) << collectors.front_title();
    ASSERT_TRUE(eventually([&] { return own_window(false); })) << "no focus report" << log();
    ASSERT_TRUE(collectors.ticks_pass(5));

    // Text copied in it, then one pass of the clipboard collector.
    const auto before = collectors.clipboard_change();
    output_of("xdotool key --clearmodifiers ctrl+a ctrl+c");
    ASSERT_TRUE(eventually([&] {
      return collectors.clipboard_change() != before &&
             collectors.clipboard_text().find(kMarker) != std::string::npos;
    })) << "the copy in the private window did not reach the clipboard";
    collectors.clipboard_pass();

    // A screenshot of the screen while it is in front.
    const fs::path shots = home / "Pictures" / "Screenshots";
    const fs::path private_shot = shots / "Screenshot from 2026-12-18 10-00-00.png";
    output_of("import -window root '" + private_shot.string() + "'");
    ASSERT_TRUE(fs::exists(private_shot));
    ASSERT_TRUE(collectors.ticks_pass(5));

    // The normal window again, and a copy there: both recorded, the copy with its text.
    ASSERT_TRUE(bring_to_front(normal_window,
                               [&] { return in_front("Normal page") && own_window(true); }))
        << collectors.front_title() << windows_told(normal_window);
    const auto again = collectors.clipboard_change();
    output_of("xdotool key --clearmodifiers ctrl+a ctrl+c");
    ASSERT_TRUE(eventually([&] {
      return collectors.clipboard_change() != again &&
             collectors.clipboard_text().find("Plain words") != std::string::npos;
    }));
    collectors.clipboard_pass();
    ASSERT_TRUE(recorded([](const Event& e) {
      return e.source_type == SourceType::clipboard &&
             e.extracted_text.value_or("").find("Plain words") != std::string::npos;
    })) << "the copy in the normal window was not recorded";
    // A screenshot of the normal window is recorded; the one before, which settles first, is
    // not.
    const fs::path normal_shot = shots / "Screenshot from 2026-12-18 10-01-00.png";
    output_of("import -window root '" + normal_shot.string() + "'");
    ASSERT_TRUE(recorded([&](const Event& e) {
      return e.source_type == SourceType::screenshot && e.file_path == normal_shot.string();
    })) << "the screenshot of the normal window was not recorded";
    ASSERT_TRUE(collectors.ticks_pass(2));
    collectors.stop();
    for (const Event& e : stored_events(engine)) {
      EXPECT_NE(e.file_path, private_shot.string()) << "the private window's screenshot was kept";
    }

    EXPECT_EQ(places_holding(engine, kMarker), std::vector<std::string>{})
        << "the private window left its words in the store";
  }

  // Once the browser's normal page is recorded as `browser`'s (`owner` names it in the
  // failure), the steps of private_then_normal with the collectors running.
  void after_the_normal_page(app::SharedEngine& engine,
                             const std::shared_ptr<app::BrowserSeen>& seen,
                             const fs::path& home, const std::string& browser,
                             const std::string& app_key, const std::string& owner,
                             const std::function<bool()>& open_private,
                             const std::function<std::string()>& log) {
    ASSERT_TRUE(eventually([&] {
      auto pages = testing::stored_pages(engine);
      return std::any_of(pages.begin(), pages.end(), [&](const testing::StoredPage& p) {
        return p.url == "http://normal.test/" && p.app_key == "browser:" + browser;
      });
    })) << "the normal page was not recorded as " << owner << log();
    Collectors collectors(engine, seen, home / "artifacts", home / "Pictures" / "Screenshots");
    ASSERT_TRUE(collectors.files_started());
    while_main_loop_runs([&] {
      private_then_normal(collectors, *seen, browser, app_key, open_private, home, engine, log);
    });
  }

  static testing::Xvfb* xvfb_;
  static TempDir* wm_home_;
  static ChildProcess* wm_;
  static bool ready_;
};

testing::Xvfb* PrivateWindows::xvfb_ = nullptr;
TempDir* PrivateWindows::wm_home_ = nullptr;
ChildProcess* PrivateWindows::wm_ = nullptr;
bool PrivateWindows::ready_ = false;

// Chromium with the extension, over a store and a bridge of its own: started, its extension
// running (a page that a new extension's worker meets before its listeners are in place is
// not announced to it: its popup showing the application's answer tells that it has
// started), and a normal page open.
struct ChromiumWithExtension {
  TempDir home;
  TestSite site{site_page};
  app::testing::TestEngine db;
  std::shared_ptr<app::BrowserSeen> seen = std::make_shared<app::BrowserSeen>();
  AppBridge bridge{db.engine, home.path(), seen};
  testing::ExtensionBrowser browser{home, site.port(), fs::canonical(VELLUMARK_NATIVE_HOST), false};

  std::string log() { return "\nchromium's log:\n" + browser.log(); }

  // Fails the test at the first step that fails: call it through ASSERT_NO_FATAL_FAILURE.
  void start() {
    ASSERT_NE(site.port(), 0);
    ASSERT_EQ(bridge.error(), "");
    ASSERT_TRUE(browser.started());
    ASSERT_EQ(browser.load_extension(), app::kChromiumExtensionId) << log();
    const std::string origin =
        "chrome-extension://" + std::string(app::kChromiumExtensionId) + "/";
    const std::string popup = browser.open_tab(origin + "popup.html");
    ASSERT_FALSE(popup.empty()) << log();
    ASSERT_TRUE(eventually([&] {
      auto state = browser.devtools().evaluate(popup, "document.body.dataset.state");
      return state && *state == "capturing";
    })) << log();
    ASSERT_TRUE(browser.devtools().call("Page.close", Json::object(), popup));
    ASSERT_FALSE(browser.open_tab("http://normal.test/").empty()) << log();
  }
};

TEST_F(PrivateWindows, AChromiumIncognitoWindowLeavesNothing) {
  ASSERT_TRUE(ready_) << "no window manager on the test's display (scripts/setup installs openbox)";
  ASSERT_FALSE(testing::chromium_program().empty())
      << "Chromium is not installed (scripts/setup installs it)";
  ChromiumWithExtension run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  auto& [home, site, db, seen, bridge, browser] = run;
  auto log = [&] { return run.log(); };
  ASSERT_NO_FATAL_FAILURE(after_the_normal_page(
      db.engine, seen, home.path(), "chromium", "Chromium", "Chromium's",
      [&] { return browser.open_incognito_window("http://secret.test/"); }, log));
  browser.stop();
  bridge.stop();
  EXPECT_TRUE(db.bridge_threads_ended(1));
}

// Chromium on Linux, back in front after another application's window, tells its
// extensions that none of its windows has the focus when an address typed in the address bar
// is opened, while its window keeps the focus: that window stays the extension's own, and a
// copy made in it is recorded.
TEST_F(PrivateWindows, AChromiumWindowStaysItsOwnAfterAnAddressIsTyped) {
  ASSERT_TRUE(ready_) << "no window manager on the test's display (scripts/setup installs openbox)";
  ASSERT_FALSE(testing::chromium_program().empty())
      << "Chromium is not installed (scripts/setup installs it)";
  ChromiumWithExtension run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  auto& [home, site, db, seen, bridge, browser] = run;
  auto log = [&] { return run.log(); };
  auto page_recorded = [&](const std::string& url) {
    return eventually([&] {
      auto pages = testing::stored_pages(db.engine);
      return std::any_of(pages.begin(), pages.end(),
                         [&](const testing::StoredPage& p) { return p.url == url; });
    });
  };
  ASSERT_TRUE(page_recorded("http://normal.test/")) << log();

  // Another application's window, to come back to Chromium from.
  ChildProcess other(ChildProcess::Options{
      {"/usr/bin/xmessage", "-title", "Another application", "A window of another application"},
      {}, {}, false, home.path() / "xmessage.log"});
  ASSERT_TRUE(eventually([] {
    return !output_of("xdotool search --name 'Another application'").empty();
  })) << "xmessage did not show its window (scripts/setup installs x11-utils)";

  {
    Collectors collectors(db.engine, seen, home.path() / "artifacts",
                          home.path() / "Pictures" / "Screenshots");
    while_main_loop_runs([&] {
      auto own_window = [&] { return seen->own_window_in_front("chromium") == true; };
      const std::string other_window = window_titled("Another application");
      const std::string normal_window = window_titled("Normal page");
      ASSERT_TRUE(bring_to_front(other_window, [&] {
        return collectors.front_title().find("Another application") != std::string::npos;
      })) << collectors.front_title() << windows_told(other_window);
      ASSERT_TRUE(bring_to_front(normal_window, [&] {
        return collectors.front_title().find("Normal page") != std::string::npos && own_window();
      })) << collectors.front_title() << windows_told(normal_window) << log();

      // An address typed and opened, as a person does.
      output_of("xdotool key --clearmodifiers ctrl+l");
      output_of("xdotool type --delay 20 'http://typed.test/'");
      output_of("xdotool key --clearmodifiers Return");
      // The extension's report of the focus comes before the page on the same connection.
      ASSERT_TRUE(page_recorded("http://typed.test/")) << log();
      ASSERT_TRUE(eventually(own_window, 20s))
          << "the normal window counts as a private one after an address was typed";

      const auto before = collectors.clipboard_change();
      output_of("xdotool key --clearmodifiers ctrl+a ctrl+c");
      ASSERT_TRUE(eventually([&] {
        return collectors.clipboard_change() != before &&
               collectors.clipboard_text().find("Plain words") != std::string::npos;
      }));
      collectors.clipboard_pass();
      ASSERT_TRUE(eventually([&] {
        auto events = stored_events(db.engine);
        return std::any_of(events.begin(), events.end(), [](const Event& e) {
          return e.source_type == SourceType::clipboard &&
                 e.extracted_text.value_or("").find("Plain words") != std::string::npos;
        });
      })) << "the copy in the normal window was not recorded";
    });
  }
  browser.stop();
  bridge.stop();
  EXPECT_TRUE(db.bridge_threads_ended(1));
}

TEST_F(PrivateWindows, AFirefoxPrivateWindowLeavesNothing) {
  ASSERT_TRUE(ready_) << "no window manager on the test's display (scripts/setup installs openbox)";
  ASSERT_FALSE(testing::firefox_program().empty())
      << "Firefox is not installed (scripts/setup installs firefox-esr)";
  TempDir home;
  TestSite site(site_page);
  ASSERT_NE(site.port(), 0);
  ASSERT_TRUE(app::register_native_hosts(app::linux_native_host_dirs(home.path()),
                                         fs::canonical(VELLUMARK_NATIVE_HOST)));
  app::testing::TestEngine db;
  auto seen = std::make_shared<app::BrowserSeen>();
  AppBridge bridge(db.engine, home.path(), seen);
  ASSERT_EQ(bridge.error(), "");
  testing::FirefoxBrowser browser(home.path(), site.port(), false);
  auto log = [&] { return "\nfirefox's log:\n" + browser.log(); };
  ASSERT_TRUE(browser.started()) << log();
  auto added = browser.add_extension(VELLUMARK_EXTENSION_BUILD "/firefox");
  ASSERT_TRUE(added) << added.error();
  ASSERT_TRUE(browser.navigate("http://normal.test/"));
  ASSERT_NO_FATAL_FAILURE(after_the_normal_page(
      db.engine, seen, home.path(), "firefox", "firefox-esr", "Firefox's",
      [&] { return !browser.open_window(true).empty() && browser.navigate("http://secret.test/"); },
      log));
  browser.stop();
  bridge.stop();
  EXPECT_TRUE(db.bridge_threads_ended(1));
}

}  // namespace
}  // namespace vellumark
