// Reopening on the Linux desktop itself: reopen_do through the dispatcher with the real GIO
// opener, in a private data and configuration folder (and a private bus) whose desktop
// entries start a small program that writes down what it was started with. No installed
// browser or application can start: the system's data folders are pointed elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/platform/linux/gio_opener.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using vellumark::testing::ScopedEnv;
using vellumark::testing::TempDir;

// One private desktop for the whole program: GLib reads its folders once, at first use.
struct Desktop {
  TempDir dir;
  vellumark::testing::DbusDaemon bus;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv dirs{"XDG_DATA_DIRS", (dir / "none").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  fs::path apps = dir / "data" / "applications";
  fs::path log = dir / "started.log";

  // An entry whose program appends "<tag> <its argument>" to the log.
  void entry(const std::string& file, const std::string& tag, const std::string& extra = "",
             const char* argument = "%u") {
    std::ofstream(apps / file) << "[Desktop Entry]\nType=Application\nName=" << tag << "\n"
                               << extra << "Exec=sh -c 'echo \"" << tag << " $0\" >> "
                               << log.string() << "' " << argument << "\n";
  }

  Desktop() {
    fs::create_directories(apps);
    entry("firefox-esr.desktop", "firefox");
    entry("vm-default-browser.desktop", "default-browser");
    entry("vm-text.desktop", "text-editor", "MimeType=text/plain;\n", "%f");
    entry("vm-editor.desktop", "editor", "StartupWMClass=VmEditorWindow\n", "started");
    entry("vm-viewer.desktop", "viewer", "", "started");
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=vm-default-browser.desktop\n"
        << "x-scheme-handler/https=vm-default-browser.desktop\n"
        << "text/plain=vm-text.desktop\n";
  }

  // The log's lines once it holds `count` of them (the programs run on their own), in any
  // order; what it holds when the bound passes.
  std::multiset<std::string> started(std::size_t count) {
    std::multiset<std::string> lines;
    for (int i = 0; i < 3000; ++i) {  // 30 s at most
      lines.clear();
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) lines.insert(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
};

Desktop& desktop() {
  static Desktop* d = new Desktop();
  return *d;
}

TEST(ReopenOnTheDesktop, PagesFilesAndApplicationsStartWhatTheDesktopNames) {
  Desktop& d = desktop();
  CommandHarness h;
  GioOpener gio;
  h.platform.opener = &gio;
  const fs::path notes = d.dir / "notes.txt";
  std::ofstream(notes) << "plan\n";

  const std::string plan = R"({"plan": {"urls": [)"
                           R"({"url": "https://a.test/seen-in-firefox", "browser": "firefox"},)"
                           R"({"url": "https://b.test/seen-in-chrome", "browser": "chrome"},)"
                           R"({"url": "https://c.test/no-browser", "browser": null},)"
                           R"({"url": "httpx://c.test/not-a-page"}],)"
                           R"("files": [")" +
                           notes.string() + R"(", ")" + (d.dir / "gone.txt").string() +
                           R"("],)"
                           R"("apps": [{"key": "VmEditorWindow", "name": "Editor"},)"
                           R"({"key": "vm-viewer", "name": "Viewer"},)"
                           R"({"key": "vm-not-installed", "name": "Nothing"}]}})";
  auto r = h.call("reopen_do", plan);
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"opened":6,"missing":1})");
  EXPECT_EQ(d.started(6),
            (std::multiset<std::string>{
                "firefox https://a.test/seen-in-firefox",
                // Chrome has no entry here: its page opens in the default browser.
                "default-browser https://b.test/seen-in-chrome",
                "default-browser https://c.test/no-browser", "text-editor " + notes.string(),
                "editor started",  // by its StartupWMClass
                "viewer started",  // by its file name
            }));
}

}  // namespace
}  // namespace vellumark::app
