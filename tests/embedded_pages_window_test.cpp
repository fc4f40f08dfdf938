// The program's own pages in the real shell: GtkShell on a private X display serves the
// main page from the embedded table, under its policy with the script hashes, and the page's
// module scripts load and run far enough to ask for "bootstrap", the first thing it does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/app/config.h"
#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;

TEST(EmbeddedPagesWindow, TheMainPageRunsUnderItsPolicy) {
  vellumark::testing::Xvfb xvfb;
  vellumark::testing::DbusDaemon bus;
  vellumark::testing::TempDir home;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);

  const AppConfig& config = app_config();
  std::vector<std::string> requested;
  GtkShell shell(GtkShellConfig{config.identifier,
                                config.main_window,
                                config.content_security_policy,
                                [&](std::string_view path) {
                                  requested.emplace_back(path);  // on the main thread
                                  return config.page_asset(path);
                                },
                                {},
                                "vellumark",
                                config.page_windows,
                                config.page_permissions});
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::string> calls;
  shell.set_command_handler([&](PageCall call) {
    std::lock_guard lock(mutex);
    calls.push_back(call.name + " from " + call.window);
    called.notify_all();
  });
  std::thread waiter;
  const int status = shell.run(
      [&]() -> Result<void> {
        waiter = std::thread([&] {
          std::unique_lock lock(mutex);
          called.wait_for(lock, 120s, [&] { return !calls.empty(); });
          lock.unlock();
          shell.exit(0);
        });
        return {};
      },
      {}, {}, [] {});
  waiter.join();
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(calls.empty()) << "the main page never called the native side";
  EXPECT_EQ(calls.front(), "bootstrap from main");
  for (const char* file : {"/index.html", "/js/app.js", "/js/api.js", "/css/app.css"})
    EXPECT_NE(std::ranges::find(requested, file), requested.end()) << file;
}

}  // namespace
}  // namespace vellumark::app
